/** The full-size picture viewer: a modal over the page that gives the focus back on closing. */
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import "./listings.css";

export function ScreenshotCarousel({
  title,
  screenshots,
  isLoading = false,
  onClose,
  initialIndex = 0,
}: {
  title: string;
  screenshots: readonly string[];
  isLoading?: boolean;
  onClose: () => void;
  initialIndex?: number;
}) {
  const count = screenshots.length;
  const [index, setIndex] = useState(() => Math.max(0, Math.min(initialIndex, count - 1)));
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialog.current?.focus();
    return () => before?.focus?.();
  }, []);
  const shown = Math.min(index, Math.max(0, count - 1));
  const move = (step: number) => setIndex((shown + step + count) % count);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (count >= 2 && (event.key === "ArrowRight" || event.key === "ArrowLeft")) {
      event.preventDefault();
      move(event.key === "ArrowRight" ? 1 : -1);
    }
  };
  return (
    <div className="viewer-backdrop" onClick={onClose}>
      <div
        ref={dialog}
        className="viewer"
        role="dialog"
        aria-modal="true"
        aria-label={`Screenshots of ${title}`}
        tabIndex={-1}
        onKeyDown={onKey}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="viewer-header">
          <h2 className="panel-title">{title}</h2>
          {count >= 2 ? (
            <span className="viewer-count">
              {shown + 1} / {count}
            </span>
          ) : null}
          <button
            type="button"
            className="btn btn-ghost btn-sm btn-icon-only"
            aria-label="Close screenshots"
            onClick={onClose}
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="viewer-stage">
          {isLoading ? (
            <p className="muted-line">Reading screenshots…</p>
          ) : count === 0 ? (
            <p className="muted-line">This profile carries no readable screenshots.</p>
          ) : (
            <>
              {count >= 2 ? (
                <button
                  type="button"
                  className="card-arrow card-arrow-left"
                  aria-label="Previous screenshot"
                  onClick={() => move(-1)}
                >
                  <ChevronLeft size={18} aria-hidden />
                </button>
              ) : null}
              <img src={screenshots[shown]} alt={`Screenshot ${shown + 1} of ${title}`} />
              {count >= 2 ? (
                <button
                  type="button"
                  className="card-arrow card-arrow-right"
                  aria-label="Next screenshot"
                  onClick={() => move(1)}
                >
                  <ChevronRight size={18} aria-hidden />
                </button>
              ) : null}
            </>
          )}
        </div>
        {count >= 2 && !isLoading ? (
          <div className="viewer-strip">
            {screenshots.map((address, i) => (
              <button
                key={`${i}-${address}`}
                type="button"
                className={i === shown ? "viewer-thumb viewer-thumb-on" : "viewer-thumb"}
                aria-label={`Show screenshot ${i + 1}`}
                aria-current={i === shown}
                onClick={() => setIndex(i)}
              >
                <img src={address} alt="" />
              </button>
            ))}
          </div>
        ) : null}
      </div>
    </div>
  );
}
