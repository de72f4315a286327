import { Puzzle } from "lucide-react";
import "./addonCatalog.css";

/** An AddOn's small or medium picture from an image source, or a placeholder symbol. */
export function AddonIconImage({
  src,
  size = "small",
}: {
  src?: string | null;
  size?: "small" | "medium";
}) {
  const className = `addon-icon addon-icon-${size}`;
  if (src) return <img className={className} src={src} alt="" draggable={false} loading="lazy" />;
  return (
    <span className={`${className} addon-icon-empty`} aria-hidden>
      <Puzzle size={size === "small" ? 14 : 18} />
    </span>
  );
}
