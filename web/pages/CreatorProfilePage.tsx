import { useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, Pencil, Settings } from "lucide-react";
import { isBackendConfigured } from "../app/backend";
import { openUrl } from "../app/commands";
import { errorMessage } from "../app/errors";
import { navigationStore, type PageId } from "../app/navigation";
import { notify } from "../app/notifications";
import { usePageTitle } from "../app/pageTitle";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert, SegmentedControl } from "../components/controls";
import { FollowButton } from "../components/FollowButton";
import { formatCount } from "../app/format/formatters";
import { AuthorPicture, PublishedProfileCard } from "../components/listings";
import { gameVersionLabel } from "../app/format/gameVersions";
import { isKnownTag, sortTagsByVocabulary } from "../components/tags";
import { readAuthorListings, type PublishedListing } from "../hooks/profilePublishing";
import { useCurrentReleases } from "../hooks/useExploreProfiles";
import { useFollowLists } from "../hooks/useCreatorFollow";
import {
  creatorFieldsOf,
  isOpenableLink,
  isTakenHandle,
  limits,
  linkInputs,
  shownLink,
  storedHandle,
  typeHandle,
  type IdentityForm,
  type LinkInput,
} from "./creator/creatorIdentity";
import { FollowDialog, type FollowListKind } from "./creator/FollowDialog";
import { usePictureEditing } from "./creator/PictureEditing";
import "./explore/explore.css";
import "./listing/listing.css";
import "./creator/creator.css";

const BACK_LABELS: Partial<Record<PageId, string>> = {
  explore: "Back to Explore",
  exploreProfile: "Back to the UI",
  profiles: "Back to My UIs",
  account: "Back to Account",
  home: "Back to Home",
};

type Identity = {
  name: string;
  avatarUrl: string | null;
  bannerUrl: string | null;
  bio: string;
  handle: string | null;
  links: Partial<Record<LinkInput["field"], string | null>>;
  followers: number;
};

const LINK_KEYS: Record<LinkInput["field"], string> = {
  link_twitch: "twitch",
  link_youtube: "youtube",
  link_twitter: "twitter",
  link_discord: "discord",
  link_website: "website",
};

type Sort = "newest" | "downloads" | "name";

function openLink(label: string, address: string) {
  if (!isOpenableLink(address)) {
    notify.error(
      `Could not open the ${label} link`,
      `${address} is not an address this app opens.`,
    );
    return;
  }
  openUrl(address).catch(() =>
    notify.error(
      `Could not open the ${label} link`,
      "The link could not be handed to your browser.",
    ),
  );
}

function EditForm({ identity, onDone }: { identity: Identity; onDone: () => void }) {
  const auth = useAuthContext();
  const client = useQueryClient();
  const profile = auth.profile;
  const [form, setForm] = useState<IdentityForm>(() => ({
    displayName: profile?.display_name ?? "",
    handle: profile?.handle ?? "",
    bio: profile?.bio ?? "",
    links: Object.fromEntries(
      linkInputs.map((input) => [input.field, shownLink(input, profile?.[input.field] ?? null)]),
    ) as IdentityForm["links"],
  }));
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    const { displayName, ...fields } = creatorFieldsOf(
      {
        ...form,
        links: Object.fromEntries(
          linkInputs.map((input) => [input.field, form.links[input.field]]),
        ) as IdentityForm["links"],
      },
      profile?.banner_url ?? identity.bannerUrl,
    );
    try {
      await auth.updateProfile({ displayName, avatarUrl: profile?.avatar_url ?? null, ...fields });
      await Promise.all(
        queryKeys.publishedListings().map((queryKey) => client.invalidateQueries({ queryKey })),
      );
      notify.success(
        "Profile updated",
        "This is what everyone sees, including on the UIs you have published.",
      );
      onDone();
    } catch (failure) {
      notify.error(
        "Could not save your profile",
        isTakenHandle(failure)
          ? `The handle @${storedHandle(form.handle) ?? form.handle} is already taken. Pick another one.`
          : errorMessage(failure, "Saving failed."),
      );
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className="card creator-edit" aria-label="Edit profile">
      <label className="form-field">
        <span className="form-label">Display name</span>
        <input
          value={form.displayName}
          maxLength={limits.displayName}
          placeholder="Your name"
          onChange={(e) => setForm({ ...form, displayName: e.target.value })}
        />
      </label>
      <label className="form-field">
        <span className="form-label">Handle</span>
        <span className="creator-prefixed">
          <span>@</span>
          <input
            aria-label="Handle"
            value={form.handle}
            placeholder="yourname"
            onChange={(e) => setForm({ ...form, handle: typeHandle(e.target.value) })}
          />
        </span>
      </label>
      <label className="form-field">
        <span className="form-label">About you</span>
        <textarea
          value={form.bio}
          maxLength={limits.bio}
          rows={3}
          placeholder="Two lines about what you make."
          onChange={(e) => setForm({ ...form, bio: e.target.value })}
        />
        <span className="form-hint">
          {form.bio.length}/{limits.bio}
        </span>
      </label>
      {linkInputs.map((input) => (
        <label key={input.field} className="form-field">
          <span className="form-label">{input.label}</span>
          <span className="creator-prefixed">
            {input.prefix ? <span>{input.prefix}</span> : null}
            <input
              aria-label={input.label}
              value={form.links[input.field]}
              placeholder={input.placeholder}
              onChange={(e) =>
                setForm({ ...form, links: { ...form.links, [input.field]: e.target.value } })
              }
            />
          </span>
        </label>
      ))}
      <div className="report-actions">
        <Button label="Cancel" variant="ghost" onClick={onDone} />
        <Button label="Save" variant="primary" loading={saving} onClick={() => void save()} />
      </div>
    </section>
  );
}

export default function CreatorProfilePage() {
  const auth = useAuthContext();
  const creatorId = navigationStore((s) => s.activeCreatorId);
  const previous = navigationStore((s) => s.history[s.historyIndex - 1] ?? null);
  const id = creatorId?.trim() ?? "";
  const own = auth.user !== null && auth.user.id === id;
  const listings = useQuery({
    queryKey: queryKeys.publishedProfilesByAuthor(id),
    queryFn: () => readAuthorListings(id),
    enabled: id !== "",
    retry: false,
  });
  const list = useMemo(() => listings.data ?? [], [listings.data]);
  const releaseOf = useCurrentReleases(list);
  const follows = useFollowLists(id, own);
  const [editing, setEditing] = useState(false);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("");
  const [game, setGame] = useState("");
  const [sort, setSort] = useState<Sort>("newest");
  const [layout, setLayout] = useState<"grid" | "list">("grid");
  const [dialog, setDialog] = useState<FollowListKind | null>(null);
  const pictures = usePictureEditing();

  const first: PublishedListing | undefined = list[0];
  const profile = auth.profile;
  const identity: Identity | null =
    own && profile
      ? {
          name: profile.display_name?.trim() || "You",
          avatarUrl: profile.avatar_url,
          bannerUrl: profile.banner_url,
          bio: profile.bio,
          handle: profile.handle,
          links: Object.fromEntries(linkInputs.map((l) => [l.field, profile[l.field]])),
          followers: first?.authorFollowerCount ?? 0,
        }
      : first
        ? {
            name: first.authorName,
            avatarUrl: first.authorAvatarUrl,
            bannerUrl: first.authorBannerUrl,
            bio: first.authorBio,
            handle: first.authorHandle,
            links: Object.fromEntries(
              linkInputs.map((l) => [l.field, first.authorLinks[LINK_KEYS[l.field]] ?? null]),
            ),
            followers: first.authorFollowerCount,
          }
        : null;
  usePageTitle(identity?.name ?? "Creator");

  const backButton = own ? (
    <Button
      label="Account settings"
      icon={Settings}
      variant="ghost"
      onClick={() => navigationStore.getState().setCurrentPage("account")}
    />
  ) : (
    <Button
      label={(previous && BACK_LABELS[previous]) ?? "Back"}
      icon={ArrowLeft}
      variant="ghost"
      onClick={() => navigationStore.getState().goBack()}
    />
  );

  if (id === "") {
    return (
      <div className="page-container">
        <AppStateNotice
          message="No creator was selected."
          action={
            <Button
              label="Back to Explore"
              onClick={() => navigationStore.getState().setCurrentPage("explore")}
            />
          }
        />
      </div>
    );
  }

  let state: React.ReactNode = null;
  if (listings.error)
    state = (
      <InlineAlert>{errorMessage(listings.error, "Opening this creator failed.")}</InlineAlert>
    );
  else if (listings.isLoading) state = <AppStateNotice message="Opening this creator..." loading />;
  else if (!identity)
    state = (
      <AppStateNotice message="This creator has no public UIs. They may have taken them down." />
    );

  const categories = sortTagsByVocabulary([
    ...new Set(list.flatMap((l) => l.tags).filter(isKnownTag)),
  ]);
  const games = [...new Set(list.map((l) => l.gameVersion).filter((g) => g !== ""))];
  const needle = search.trim().toLowerCase();
  const shown = list
    .filter(
      (l) =>
        (needle === "" ||
          l.name.toLowerCase().includes(needle) ||
          l.summary.toLowerCase().includes(needle)) &&
        (category === "" || l.tags.includes(category)) &&
        (game === "" || l.gameVersion === game),
    )
    .sort((a, b) =>
      sort === "downloads"
        ? b.downloadCount - a.downloadCount
        : sort === "name"
          ? a.name.localeCompare(b.name)
          : (b.publishedAt ?? "").localeCompare(a.publishedAt ?? ""),
    );
  const newestId = [...list].sort((a, b) =>
    (b.publishedAt ?? "").localeCompare(a.publishedAt ?? ""),
  )[0]?.id;
  const filtering = needle !== "" || category !== "" || game !== "";
  const followers =
    own && follows.followers.data ? follows.followers.data.length : (identity?.followers ?? 0);
  const following = follows.following.data ? String(follows.following.data.length) : "—";
  const downloads = list.reduce((sum, l) => sum + l.downloadCount, 0);
  const likes = list.reduce((sum, l) => sum + l.likeCount, 0);
  const followersReadable = own && isBackendConfigured();
  const followingReadable = isBackendConfigured();
  const figures: {
    label: string;
    value: string;
    opens?: FollowListKind;
    hint?: string;
  }[] = [
    { label: "Downloads", value: formatCount(downloads) },
    {
      label: "Followers",
      value: formatCount(followers),
      ...(followersReadable
        ? { opens: "followers" as const, hint: "Show the accounts following you" }
        : {}),
    },
    {
      label: "Following",
      value: following,
      ...(followingReadable
        ? {
            opens: "following" as const,
            hint: own
              ? "Show the creators you follow"
              : `Show the creators ${identity?.name ?? ""} follows`,
          }
        : {}),
    },
    { label: "Likes", value: formatCount(likes) },
    { label: list.length === 1 ? "Published UI" : "Published UIs", value: String(list.length) },
  ];
  const cover = [...list]
    .sort((a, b) => b.downloadCount - a.downloadCount)
    .find((l) => l.coverImageUrl)?.coverImageUrl;

  return (
    <div className="page-container">
      <div>{backButton}</div>
      {state ?? (
        <>
          <div className="creator-banner-area">
            <div className="creator-banner">
              {identity!.bannerUrl ? (
                <img src={identity!.bannerUrl} alt="" />
              ) : cover ? (
                <img src={cover} alt="" className="creator-banner-blurred" />
              ) : null}
            </div>
            {own ? pictures.menu("banner") : null}
          </div>
          <header className="creator-head">
            <div className="creator-avatar">
              <AuthorPicture name={identity!.name} url={identity!.avatarUrl} size={88} />
              {own ? pictures.menu("avatar") : null}
            </div>
            <div className="creator-head-text">
              <h1 className="page-title">{identity!.name}</h1>
              {identity!.handle ? <span className="muted-line">@{identity!.handle}</span> : null}
            </div>
            <div className="creator-head-actions">
              {own ? (
                <Button label="Edit profile" icon={Pencil} onClick={() => setEditing(true)} />
              ) : (
                <FollowButton creatorId={id} size="md" />
              )}
            </div>
          </header>
          {own ? pictures.elements : null}
          {editing ? <EditForm identity={identity!} onDone={() => setEditing(false)} /> : null}
          <p className="creator-bio">
            {identity!.bio.trim() !== ""
              ? identity!.bio
              : own
                ? "No description yet — press Edit profile to write one."
                : null}
          </p>
          {linkInputs.some((input) => identity!.links[input.field]) ? (
            <div className="listing-actions">
              {linkInputs.map((input) => {
                const address = identity!.links[input.field];
                return address ? (
                  <Button
                    key={input.field}
                    label={input.label}
                    size="sm"
                    onClick={() => openLink(input.label, address)}
                  />
                ) : null;
              })}
            </div>
          ) : null}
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
                  onClick={() => setDialog(opens)}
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
          {dialog ? (
            <FollowDialog
              initial={dialog}
              own={own}
              name={identity!.name}
              followers={follows.followers}
              following={follows.following}
              followersReadable={followersReadable}
              onClose={() => setDialog(null)}
            />
          ) : null}
          <div className="explore-filter-row creator-controls">
            <input
              type="search"
              className="creator-search"
              placeholder="Search UIs..."
              aria-label="Search UIs..."
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <select
              aria-label="Filter by what a UI is for"
              value={category}
              onChange={(e) => setCategory(e.target.value)}
            >
              <option value="">All categories</option>
              {categories.map((tag) => (
                <option key={tag} value={tag}>
                  {tag}
                </option>
              ))}
            </select>
            <select
              aria-label="Filter by game version"
              value={game}
              onChange={(e) => setGame(e.target.value)}
            >
              <option value="">All versions</option>
              {games.map((g) => (
                <option key={g} value={g}>
                  {gameVersionLabel(g)}
                </option>
              ))}
            </select>
            <select
              aria-label="Sort UIs"
              value={sort}
              onChange={(e) => setSort(e.target.value as Sort)}
            >
              <option value="newest">Newest first</option>
              <option value="downloads">Most downloaded</option>
              <option value="name">Name (A–Z)</option>
            </select>
            <SegmentedControl<"grid" | "list">
              ariaLabel="How to lay the UIs out"
              value={layout}
              onChange={setLayout}
              options={[
                { value: "grid", label: "Grid" },
                { value: "list", label: "List" },
              ]}
            />
          </div>
          {shown.length === 0 ? (
            <p className="muted-line">
              {filtering
                ? "No UI matches these filters."
                : own
                  ? "You have not published a UI yet. Build one in My UIs and press Publish — it appears here."
                  : "This creator has no public UIs."}
            </p>
          ) : (
            <div className={layout === "grid" ? "listing-grid" : "listing-list"}>
              {shown.map((listing) => {
                const release = releaseOf(listing);
                return (
                  <PublishedProfileCard
                    key={listing.id}
                    listing={listing}
                    layout={layout}
                    showAuthor={false}
                    isNew={listing.id === newestId}
                    version={release?.version ?? null}
                    screenshots={release?.screenshotUrls ?? []}
                    onOpen={() => navigationStore.getState().openPublishedProfile(listing.slug)}
                  />
                );
              })}
            </div>
          )}
        </>
      )}
    </div>
  );
}
