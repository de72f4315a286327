/**
 * Who follows a creator and whom they follow, over the creator page. Followers are readable on
 * the signed-in user's own page only; on it the Following list can also unfollow.
 */
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useMutation, useQueryClient, type UseQueryResult } from "@tanstack/react-query";
import { X } from "lucide-react";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { Button } from "../../components/Button";
import { SegmentedControl } from "../../components/controls";
import { formatRelativeTime } from "../../app/format/formatters";
import { AuthorPicture } from "../../components/listings";
import { unfollowCreator, type FollowPerson } from "../../app/sharing/creatorFollows";
import { refreshAfterFollowing } from "../../hooks/useCreatorFollow";

export type FollowListKind = "followers" | "following";

/** Lists of 8 or more people get a search. */
export const FOLLOW_SEARCH_FROM = 8;

type People = UseQueryResult<FollowPerson[]>;

export function followDialogTexts(kind: FollowListKind, own: boolean, name: string) {
  if (kind === "followers")
    return {
      title: "Followers",
      description: own ? "The accounts following you." : `The accounts following ${name}.`,
      empty: own
        ? "Nobody follows you yet. Publishing a UI puts you on Explore, where people find you."
        : `Nobody follows ${name} yet.`,
    };
  return {
    title: "Following",
    description: own
      ? "The creators you follow. Their newest UIs appear on Explore."
      : `The creators ${name} follows.`,
    empty: own
      ? "You are not following anyone yet. Open a UI on Explore and follow its author to see their new UIs there."
      : `${name} is not following anyone yet.`,
  };
}

/** People whose name or handle holds the search, ignoring case. */
export function matchPeople(people: readonly FollowPerson[], search: string): FollowPerson[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...people];
  return people.filter(
    (p) => p.name.toLowerCase().includes(needle) || (p.handle ?? "").toLowerCase().includes(needle),
  );
}

function PersonRow({
  person,
  canUnfollow,
  onOpen,
}: {
  person: FollowPerson;
  canUnfollow: boolean;
  onOpen: () => void;
}) {
  const queryClient = useQueryClient();
  const unfollow = useMutation({
    mutationFn: () => unfollowCreator(person.userId),
    onSuccess: () => refreshAfterFollowing(queryClient, person.userId, false),
  });
  const when = person.followedAt ? formatRelativeTime(person.followedAt) : "Followed";
  return (
    <li className="follow-person">
      <AuthorPicture name={person.name} url={person.avatarUrl} size={32} />
      <div className="follow-person-text">
        {person.hasPage ? (
          <button type="button" className="link-button follow-person-name" onClick={onOpen}>
            {person.name}
          </button>
        ) : (
          <span className="follow-person-name">{person.name}</span>
        )}
        <span className="muted-line">
          {person.handle ? `@${person.handle} · ` : ""}
          {when}
        </span>
      </div>
      {canUnfollow ? (
        <Button
          label={unfollow.isPending ? "Unfollowing…" : "Unfollow"}
          size="sm"
          disabled={unfollow.isPending}
          onClick={() =>
            unfollow.mutate(undefined, {
              onSuccess: () => notify.success("Unfollowed", `You no longer follow ${person.name}.`),
              onError: (failure) =>
                notify.error(
                  "Could not unfollow",
                  errorMessage(failure, "The change was not saved."),
                ),
            })
          }
        />
      ) : null}
    </li>
  );
}

export function FollowDialog({
  initial,
  own,
  name,
  followers,
  following,
  followersReadable,
  onClose,
}: {
  initial: FollowListKind;
  own: boolean;
  name: string;
  followers: People;
  following: People;
  followersReadable: boolean;
  onClose: () => void;
}) {
  const [kind, setKind] = useState<FollowListKind>(initial);
  const [search, setSearch] = useState("");
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialog.current?.focus();
    return () => before?.focus?.();
  }, []);
  const texts = followDialogTexts(kind, own, name);
  const readable = kind === "following" || followersReadable;
  const query = kind === "followers" ? followers : following;
  const people = query.data ?? [];
  const shown = matchPeople(people, search);
  const searching = search.trim() !== "";

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    onClose();
  };
  const open = (person: FollowPerson) => {
    onClose();
    navigationStore.getState().openCreatorProfile(person.userId);
  };

  let body: React.ReactNode;
  if (!readable) body = <p className="muted-line">{`Only ${name} can see who follows them.`}</p>;
  else if (query.isLoading) body = <p className="muted-line">Loading…</p>;
  else if (query.isError)
    body = (
      <p className="muted-line">{errorMessage(query.error, "The list could not be loaded.")}</p>
    );
  else if (shown.length === 0)
    body = (
      <p className="muted-line">{searching ? "Nobody in this list matches that." : texts.empty}</p>
    );
  else
    body = (
      <ul className="follow-people">
        {shown.map((person) => (
          <PersonRow
            key={person.userId}
            person={person}
            canUnfollow={own && kind === "following"}
            onOpen={() => open(person)}
          />
        ))}
      </ul>
    );

  return (
    <div className="viewer-backdrop" onClick={onClose}>
      <div
        ref={dialog}
        className="follow-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={texts.title}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="follow-dialog-header">
          <div>
            <h2 className="panel-title">{texts.title}</h2>
            <p className="panel-description">{texts.description}</p>
          </div>
          <button
            type="button"
            className="btn btn-ghost btn-sm btn-icon-only"
            aria-label="Close"
            onClick={onClose}
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        {followersReadable ? (
          <SegmentedControl<FollowListKind>
            ariaLabel="Followers or following"
            value={kind}
            onChange={(next) => {
              setKind(next);
              setSearch("");
            }}
            options={[
              {
                value: "followers",
                label: "Followers",
                ...(followers.data ? { count: followers.data.length } : {}),
              },
              {
                value: "following",
                label: "Following",
                ...(following.data ? { count: following.data.length } : {}),
              },
            ]}
          />
        ) : null}
        {readable && people.length >= FOLLOW_SEARCH_FROM ? (
          <input
            type="search"
            className="creator-search"
            placeholder="Search by name or handle..."
            aria-label="Search by name or handle..."
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        ) : null}
        {body}
      </div>
    </div>
  );
}
