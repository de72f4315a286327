/** The pieces every sharing page draws a listing with: tag chips, the game badge and the card. */
import { useState, type CSSProperties, type KeyboardEvent } from "react";
import {
  Check,
  ChevronLeft,
  ChevronRight,
  Download,
  Gamepad2,
  Heart,
  ImageOff,
} from "lucide-react";
import type { PublishedListing } from "../app/sharing/profilePublishing";
import { flavorLabel } from "../app/format/gameVersions";
import type { WowFlavor } from "../app/commands";
import { formatCount } from "../app/format/formatters";
import { shortBuild } from "../app/format/gameVersions";
import { sortTagsByVocabulary, tagColours } from "./tags";
import "./listings.css";

export function TagChip({
  tag,
  selected,
  onToggle,
}: {
  tag: string;
  selected?: boolean;
  onToggle?: () => void;
}) {
  const colours = tagColours(tag);
  const style = {
    "--tag-border": colours.border,
    "--tag-background": colours.background,
    "--tag-text": colours.text,
  } as CSSProperties;
  const className = `tag-chip tag-${colours.tone}${onToggle ? (selected ? " tag-chosen" : " tag-unchosen") : ""}`;
  if (!onToggle) {
    return (
      <span className={className} style={style}>
        {tag}
      </span>
    );
  }
  return (
    <button
      type="button"
      className={className}
      style={style}
      aria-pressed={selected === true}
      onClick={onToggle}
    >
      {selected ? <Check size={12} aria-hidden /> : null}
      {tag}
    </button>
  );
}

const FLAVOUR_OF_FOLDER: Record<string, WowFlavor> = {
  _retail_: "retail",
  _classic_: "classic",
  _classic_beta_: "classic",
  _classic_era_: "classicEra",
  _anniversary_: "anniversary",
  _ptr_: "ptr",
  _xptr_: "ptr",
};

/** A game version folder as the badge names it. */
export function gameVersionBadgeLabel(folder: string): string {
  const key = folder.trim().toLowerCase();
  if (key === "_xptr_") return "PTR";
  if (key === "_classic_beta_") return "Classic";
  const flavour = FLAVOUR_OF_FOLDER[key];
  return flavour ? flavorLabel(flavour) : folder.replace(/_/g, " ").trim();
}

export function GameVersionBadge({
  gameVersion,
  gameBuild,
}: {
  gameVersion: string;
  gameBuild?: string | null;
}) {
  const flavour = FLAVOUR_OF_FOLDER[gameVersion.trim().toLowerCase()] ?? null;
  const build = shortBuild(gameBuild);
  const label = gameVersionBadgeLabel(gameVersion);
  if (label === "" && build === null) return null;
  return (
    <span className={`game-badge game-badge-${flavour ?? "other"}`} title={gameBuild ?? undefined}>
      <Gamepad2 size={12} aria-hidden />
      {label}
      {build !== null ? ` · ${build}` : ""}
    </span>
  );
}

export function ListingTags({ tags, shown = 2 }: { tags: readonly string[]; shown?: number }) {
  const [open, setOpen] = useState(false);
  const ordered = sortTagsByVocabulary(tags);
  const rest = ordered.length - shown;
  const visible = open ? ordered : ordered.slice(0, shown);
  return (
    <span className="listing-tags">
      {visible.map((tag) => (
        <TagChip key={tag} tag={tag} />
      ))}
      {rest > 0 ? (
        <button
          type="button"
          className="tag-chip tag-more"
          aria-label={open ? "Hide the other tags" : `Show ${rest} more tags`}
          onClick={(event) => {
            event.stopPropagation();
            setOpen(!open);
          }}
        >
          {open ? "−" : `+${rest}`}
        </button>
      ) : null}
    </span>
  );
}

export function AuthorPicture({
  name,
  url,
  size = 22,
}: {
  name: string;
  url: string | null;
  size?: number;
}) {
  const style = { width: size, height: size } as CSSProperties;
  return url ? (
    <img className="author-picture" style={style} src={url} alt="" />
  ) : (
    <span className="author-picture author-initial" style={style} aria-hidden>
      {(name.trim()[0] ?? "?").toUpperCase()}
    </span>
  );
}

/** The card's pictures: the thumbnail (else cover, else first screenshot), then the others. */
export function cardPictures(listing: PublishedListing, screenshots: readonly string[]): string[] {
  const first = listing.thumbImageUrl ?? listing.coverImageUrl ?? screenshots[0] ?? null;
  return first === null ? [] : [first, ...screenshots.slice(1)];
}

function CardCarousel({ name, pictures }: { name: string; pictures: string[] }) {
  const [index, setIndex] = useState(0);
  if (pictures.length === 0) {
    return (
      <div className="card-picture card-picture-empty">
        <ImageOff size={22} aria-hidden />
      </div>
    );
  }
  const n = pictures.length;
  const move = (step: number) => setIndex((i) => (i + step + n) % n);
  const onKey = (event: KeyboardEvent) => {
    if (n < 2) return;
    if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
      event.preventDefault();
      event.stopPropagation();
      move(event.key === "ArrowRight" ? 1 : -1);
    }
  };
  const stop = (action: () => void) => (event: { stopPropagation(): void }) => {
    event.stopPropagation();
    action();
  };
  return (
    <div className="card-picture" onKeyDown={onKey}>
      <img src={pictures[index]} alt="" data-index={index} />
      {n > 1 ? (
        <>
          <button
            type="button"
            className="card-arrow card-arrow-left"
            aria-label={`Previous screenshot of ${name}`}
            onClick={stop(() => move(-1))}
          >
            <ChevronLeft size={16} aria-hidden />
          </button>
          <button
            type="button"
            className="card-arrow card-arrow-right"
            aria-label={`Next screenshot of ${name}`}
            onClick={stop(() => move(1))}
          >
            <ChevronRight size={16} aria-hidden />
          </button>
          <span className="card-dots">
            {pictures.map((_, i) => (
              <button
                key={i}
                type="button"
                className={i === index ? "card-dot card-dot-on" : "card-dot"}
                aria-label={`Show screenshot ${i + 1} of ${n}`}
                aria-current={i === index}
                onClick={stop(() => setIndex(i))}
              />
            ))}
          </span>
        </>
      ) : null}
    </div>
  );
}

export function PublishedProfileCard({
  listing,
  onOpen,
  layout = "grid",
  version = null,
  isNew = false,
  showAuthor = true,
  rank = null,
  screenshots = [],
}: {
  listing: PublishedListing;
  onOpen: () => void;
  layout?: "grid" | "list";
  version?: string | null;
  isNew?: boolean;
  showAuthor?: boolean;
  rank?: number | null;
  screenshots?: readonly string[];
}) {
  const named = showAuthor && listing.authorName.trim() !== "";
  const label = named ? `Open ${listing.name} by ${listing.authorName}` : `Open ${listing.name}`;
  const byline = named
    ? `by ${listing.authorName}`
    : listing.summary.trim() !== ""
      ? listing.summary
      : "No summary";
  const onKey = (event: KeyboardEvent) => {
    if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      onOpen();
    }
  };
  const counts = (
    <span className="card-counts">
      <span title="Downloads">
        <Download size={12} aria-hidden /> {formatCount(listing.downloadCount)}
      </span>
      <span title="Likes">
        <Heart size={12} aria-hidden /> {formatCount(listing.likeCount)}
      </span>
    </span>
  );
  if (layout === "list") {
    const picture = listing.thumbImageUrl ?? listing.coverImageUrl;
    return (
      <div
        className="listing-card listing-row"
        role="button"
        tabIndex={0}
        aria-label={label}
        onClick={onOpen}
        onKeyDown={onKey}
      >
        {picture ? (
          <img className="row-picture" src={picture} alt="" />
        ) : (
          <span className="row-picture" />
        )}
        <span className="card-text">
          <span className="card-name">
            {listing.name}
            {isNew ? <span className="badge badge-new">New</span> : null}
          </span>
          <span className="card-byline">{byline}</span>
          {version ? <span className="card-version">v{version}</span> : null}
        </span>
        {counts}
      </div>
    );
  }
  const rankClass = rank !== null && rank <= 3 ? ` card-rank-${rank}` : "";
  return (
    <div
      className={`listing-card${rankClass}`}
      role="button"
      tabIndex={0}
      aria-label={label}
      onClick={onOpen}
      onKeyDown={onKey}
    >
      <div className="card-media">
        <CardCarousel name={listing.name} pictures={cardPictures(listing, screenshots)} />
        {rank !== null ? <span className="card-rank">#{rank}</span> : null}
        {isNew ? <span className="badge badge-new card-new">New</span> : null}
      </div>
      <div className="card-body">
        <span className="card-heading">
          {showAuthor ? (
            <AuthorPicture name={listing.authorName} url={listing.authorAvatarUrl} />
          ) : null}
          <span className="card-text">
            <span className="card-name">{listing.name}</span>
            <span className="card-byline">{byline}</span>
          </span>
          {version ? <span className="card-version">v{version}</span> : null}
        </span>
        <ListingTags tags={listing.tags} />
        <span className="card-footer">
          {counts}
          <GameVersionBadge gameVersion={listing.gameVersion} gameBuild={listing.gameBuild} />
        </span>
      </div>
    </div>
  );
}
