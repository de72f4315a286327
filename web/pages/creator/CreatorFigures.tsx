/** A creator's figures; those that open a follow list are buttons. */
import type { FollowListKind } from "./FollowDialog";
import type { Figure } from "./creatorModel";

export function CreatorFigures({
  figures,
  onOpen,
}: {
  figures: readonly Figure[];
  onOpen: (kind: FollowListKind) => void;
}) {
  return (
    <div className="listing-counters">
      {figures.map(({ label, value, opens, hint }) => {
        const body = (
          <>
            <span className="listing-counter-value">{value}</span>
            <span className="listing-counter-label">{label}</span>
          </>
        );
        return opens ? (
          <button
            key={label}
            type="button"
            className="listing-counter creator-figure-button"
            aria-label={`${label}: ${value}. ${hint}`}
            title={hint}
            onClick={() => onOpen(opens)}
          >
            {body}
          </button>
        ) : (
          <div key={label} className="listing-counter">
            {body}
          </div>
        );
      })}
    </div>
  );
}
