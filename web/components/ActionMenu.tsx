/**
 * The menu behind a row's "…" button (and the chevron of a split button): a list of actions
 * that closes when one is chosen, on Escape, or when the pointer or the focus goes elsewhere.
 */
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { Loader2, MoreHorizontal, type LucideIcon } from "lucide-react";
import "./actionMenu.css";

export type MenuAction = { label: string; onSelect: () => void };

export function ActionMenu({
  label,
  actions,
  icon: Icon = MoreHorizontal,
  variant = "ghost",
  size = "sm",
  className = "",
  busy = false,
}: {
  label: string;
  actions: readonly (MenuAction | null | false)[];
  icon?: LucideIcon;
  variant?: "ghost" | "secondary" | "primary";
  size?: "sm" | "md";
  className?: string;
  /** While the chosen action runs: the button waits, and opens nothing. */
  busy?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  const shown = actions.filter((a): a is MenuAction => Boolean(a));

  useEffect(() => {
    if (!open) return;
    const away = (event: PointerEvent) => {
      if (!container.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", away);
    return () => document.removeEventListener("pointerdown", away);
  }, [open]);

  const items = () => [
    ...(container.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? []),
  ];
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!open) return;
    if (event.key === "Escape") {
      event.stopPropagation();
      setOpen(false);
      trigger.current?.focus();
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const all = items();
    const at = all.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    all[(at + step + all.length) % all.length]?.focus();
  };

  return (
    <div
      ref={container}
      className={`action-menu ${className}`.trim()}
      onKeyDown={onKeyDown}
      onBlur={(event) => {
        const next = event.relatedTarget as Node | null;
        if (next !== null && !container.current?.contains(next)) setOpen(false);
      }}
    >
      <button
        ref={trigger}
        type="button"
        className={`btn btn-${variant} btn-${size} btn-icon-only`}
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-busy={busy || undefined}
        disabled={busy}
        onClick={() => setOpen((was) => !was)}
      >
        {busy ? (
          <Loader2 size={size === "sm" ? 14 : 16} className="spin" aria-hidden />
        ) : (
          <Icon size={size === "sm" ? 14 : 16} aria-hidden />
        )}
      </button>
      {open ? (
        <div id={menuId} className="action-menu-list" role="menu" aria-label={label}>
          {shown.map((action, index) => (
            <button
              key={action.label}
              type="button"
              role="menuitem"
              className="action-menu-item"
              // The first action takes the focus, so the menu works from the keyboard.
              autoFocus={index === 0}
              onClick={() => {
                setOpen(false);
                action.onSelect();
              }}
            >
              {action.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
