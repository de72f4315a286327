import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { Loader2 } from "lucide-react";

export type ButtonProps = {
  label: string;
  onClick?: () => void;
  disabled?: boolean;
  icon?: LucideIcon;
  trailingIcon?: LucideIcon;
  loading?: boolean;
  variant?: "primary" | "secondary" | "ghost" | "danger";
  size?: "md" | "sm";
  fullWidth?: boolean;
  iconOnly?: boolean;
  className?: string;
  iconClassName?: string;
  ariaHasPopup?: boolean | "menu" | "dialog";
  ariaExpanded?: boolean;
  /** -1 leaves the button out of the Tab order, for one inside a list that is a single Tab stop. */
  tabIndex?: number;
  children?: ReactNode;
};

export function Button({
  label,
  onClick,
  disabled = false,
  icon: Icon,
  trailingIcon: Trailing,
  loading = false,
  variant = "secondary",
  size = "md",
  fullWidth = false,
  iconOnly = false,
  className = "",
  iconClassName = "",
  ariaHasPopup,
  ariaExpanded,
  tabIndex,
}: ButtonProps) {
  const classes = [
    "btn",
    `btn-${variant}`,
    `btn-${size}`,
    fullWidth ? "btn-full" : "",
    iconOnly ? "btn-icon-only" : "",
    className,
  ]
    .filter(Boolean)
    .join(" ");
  const iconSize = size === "sm" ? 14 : 16;
  return (
    <button
      type="button"
      className={classes}
      onClick={onClick}
      tabIndex={tabIndex}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      aria-label={iconOnly ? label : undefined}
      title={iconOnly ? label : undefined}
      {...(ariaHasPopup !== undefined ? { "aria-haspopup": ariaHasPopup } : {})}
      {...(ariaExpanded !== undefined ? { "aria-expanded": ariaExpanded } : {})}
    >
      {loading ? (
        <Loader2 size={iconSize} className={`spin ${iconClassName}`} aria-hidden />
      ) : Icon ? (
        <Icon size={iconSize} className={iconClassName} aria-hidden />
      ) : null}
      {iconOnly ? null : <span className="btn-label">{label}</span>}
      {!iconOnly && Trailing ? <Trailing size={iconSize} aria-hidden /> : null}
    </button>
  );
}
