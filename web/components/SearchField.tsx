import { Search } from "lucide-react";

/** A list's search field: its label is its placeholder, and Escape clears what was typed. */
export function SearchField({
  label,
  value,
  onChange,
  className,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  /** The frame's class, the list's own look. */
  className: string;
}) {
  return (
    <span className={className}>
      <Search size={14} aria-hidden />
      <input
        type="search"
        aria-label={label}
        placeholder={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && value !== "") {
            event.stopPropagation();
            onChange("");
          }
        }}
      />
    </span>
  );
}
