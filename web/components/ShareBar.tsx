import { useState } from "react";

export type ShareSegment = {
  key: string;
  label: string;
  count: number;
  description: string;
  color: string;
};

export function ShareBar({
  segments,
  total,
  selectedKey = null,
  onSelect,
  selectActionLabel = "Show only",
}: {
  segments: ShareSegment[];
  total: number;
  selectedKey?: string | null;
  onSelect?: (key: string | null) => void;
  selectActionLabel?: string;
}) {
  const [hovered, setHovered] = useState<string | null>(null);
  if (total <= 0) return <div className="share-track" />;
  const shown = segments.filter((segment) => segment.count > 0);
  const focus = hovered ?? selectedKey;
  const focused = shown.find((segment) => segment.key === focus) ?? null;
  const choose = (key: string) => onSelect?.(key === selectedKey ? null : key);
  return (
    <div className="share">
      <div
        className="share-bar"
        role="img"
        aria-label={`AddOn update status across ${total} AddOns`}
        aria-describedby="share-legend"
      >
        {shown.map((segment) => (
          <span
            key={segment.key}
            className="share-segment"
            style={{
              flexGrow: segment.count,
              background: segment.color,
              opacity: focus && focus !== segment.key ? 0.3 : 1,
            }}
            onMouseEnter={() => setHovered(segment.key)}
            onMouseLeave={() => setHovered(null)}
            onClick={() => choose(segment.key)}
          />
        ))}
      </div>
      <p className="share-caption">
        {focused ? `${focused.label}: ${focused.count} of ${total} — ${focused.description}` : ""}
      </p>
      <div className="share-legend" id="share-legend">
        {shown.map((segment) => {
          const content = (
            <>
              <span className="share-dot" style={{ background: segment.color }} />
              <span className="share-label">{segment.label}</span>
              <span className="share-count">{segment.count}</span>
              <span className="share-percent">{Math.round((segment.count / total) * 100)}%</span>
            </>
          );
          const style = { opacity: focus && focus !== segment.key ? 0.45 : 1 };
          return onSelect ? (
            <button
              key={segment.key}
              type="button"
              className="share-row"
              style={style}
              aria-pressed={segment.key === selectedKey}
              aria-label={`${selectActionLabel} ${segment.label}: ${segment.count} of ${total}`}
              onMouseEnter={() => setHovered(segment.key)}
              onMouseLeave={() => setHovered(null)}
              onClick={() => choose(segment.key)}
            >
              {content}
            </button>
          ) : (
            <div
              key={segment.key}
              className="share-row"
              style={style}
              onMouseEnter={() => setHovered(segment.key)}
              onMouseLeave={() => setHovered(null)}
            >
              {content}
            </div>
          );
        })}
      </div>
    </div>
  );
}
