/**
 * Saving a published UI for later and putting it into named lists: a bookmark button with a list
 * menu beside it ("split"), or the menu alone behind one button ("menu"). Signed out, or
 * without a listing, it shows nothing.
 */
import {
  useId,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type RefObject,
} from "react";
import { Bookmark, BookmarkCheck, ChevronDown, MoreHorizontal } from "lucide-react";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import { LIST_NAME_MAX } from "../app/sharing/savedListings";
import { useSavedListings } from "../hooks/useSavedListings";
import "./sharing.css";

const DID_NOT_GO_THROUGH = "The change did not go through.";
const failed = (title: string) => (failure: unknown) =>
  notify.error(title, errorMessage(failure, DID_NOT_GO_THROUGH));

type Saved = ReturnType<typeof useSavedListings>;

export function SaveUiControl({
  profileId,
  listingName = null,
  variant = "split",
}: {
  profileId: string;
  /** The name the listing goes by now: kept with the save, in case the listing goes. */
  listingName?: string | null;
  variant?: "split" | "menu";
}) {
  const saved = useSavedListings();
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  if (!saved.available || profileId.trim() === "") return null;

  const isSaved = saved.savedIds.has(profileId);
  const busy = saved.save.isPending || saved.unsave.isPending;
  const toggleSave = () => {
    if (isSaved) saved.unsave.mutate(profileId, { onError: failed("Could not remove it") });
    else
      saved.save.mutate(listingName === null ? profileId : { profileId, name: listingName }, {
        onError: failed("Could not save it"),
      });
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };
  const menuTrigger = (
    <button
      ref={trigger}
      type="button"
      className={`btn btn-secondary btn-sm btn-icon-only ${variant === "split" ? "save-ui-chevron" : ""}`}
      aria-label={variant === "split" ? "Put this UI in a list" : "Lists and saving"}
      title={variant === "split" ? "Put this UI in a list" : "Lists and saving"}
      aria-haspopup="dialog"
      aria-expanded={open}
      aria-controls={open ? menuId : undefined}
      disabled={variant === "split" && busy}
      onClick={() => setOpen((was) => !was)}
    >
      {variant === "split" ? (
        <ChevronDown size={14} aria-hidden />
      ) : (
        <MoreHorizontal size={14} aria-hidden />
      )}
    </button>
  );

  return (
    <div className={`save-ui save-ui-as-${variant}`}>
      {variant === "split" ? (
        <button
          type="button"
          className={`btn btn-secondary btn-sm btn-icon-only save-ui-bookmark${isSaved ? " is-saved" : ""}`}
          aria-label={isSaved ? "Remove from your saved UIs" : "Save this UI"}
          title={isSaved ? "Remove from your saved UIs" : "Save this UI"}
          aria-pressed={isSaved}
          disabled={busy}
          onClick={toggleSave}
        >
          {isSaved ? <BookmarkCheck size={14} aria-hidden /> : <Bookmark size={14} aria-hidden />}
        </button>
      ) : null}
      {menuTrigger}
      {open ? (
        <ListMenu
          id={menuId}
          profileId={profileId}
          listingName={listingName}
          saved={saved}
          isSaved={isSaved}
          trigger={trigger}
          onClose={close}
        />
      ) : null}
    </div>
  );
}

function ListMenu({
  id,
  profileId,
  listingName,
  saved,
  isSaved,
  trigger,
  onClose,
}: {
  id: string;
  profileId: string;
  listingName: string | null;
  saved: Saved;
  isSaved: boolean;
  trigger: RefObject<HTMLButtonElement | null>;
  onClose: (refocus: boolean) => void;
}) {
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const holding = saved.listsHolding.get(profileId) ?? new Set<string>();
  const container = useRef<HTMLDivElement>(null);

  const toggleList = (collectionId: string) => {
    const input = {
      collectionId,
      profileId,
      ...(listingName !== null ? { name: listingName } : {}),
    };
    if (holding.has(collectionId))
      saved.removeFrom.mutate(input, { onError: failed("Could not take it out of that list") });
    else saved.addTo.mutate(input, { onError: failed("Could not add it to that list") });
  };

  const create = async () => {
    if (name.trim() === "" || creating) return;
    setCreating(true);
    try {
      let collectionId: string;
      try {
        collectionId = (await saved.addList.mutateAsync(name)).id;
      } catch (failure) {
        failed("Could not create that list")(failure);
        return;
      }
      try {
        await saved.addTo.mutateAsync({
          collectionId,
          profileId,
          ...(listingName !== null ? { name: listingName } : {}),
        });
      } catch (failure) {
        failed("The list was made, but the UI did not go in")(failure);
        return;
      }
      setName("");
      onClose(true);
    } finally {
      setCreating(false);
    }
  };

  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget as Node | null;
    // Focus going to the menu's own button: that button's click closes it.
    if (next !== null && (container.current?.contains(next) || next === trigger.current)) return;
    onClose(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    event.stopPropagation();
    onClose(true);
  };

  return (
    <div
      id={id}
      ref={container}
      className="save-ui-menu"
      role="dialog"
      aria-label="Lists"
      onBlur={onBlur}
      onKeyDown={onKeyDown}
    >
      <p className="save-ui-caption">
        {saved.lists.length > 0 ? "In these lists" : "Name a list below and this UI goes in it."}
      </p>
      {saved.lists.length > 0 ? (
        <ul className="save-ui-lists">
          {saved.lists.map((list, index) => (
            <li key={list.id}>
              <label className="save-ui-list">
                <input
                  type="checkbox"
                  checked={holding.has(list.id)}
                  // The first row takes the focus, so the menu can be used from the keyboard.
                  autoFocus={index === 0}
                  onChange={() => toggleList(list.id)}
                />
                <span>{list.name}</span>
              </label>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="save-ui-new">
        <input
          className="save-ui-input"
          type="text"
          placeholder="New list…"
          aria-label="New list"
          maxLength={LIST_NAME_MAX}
          value={name}
          autoFocus={saved.lists.length === 0}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void create();
            }
          }}
        />
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={name.trim() === "" || creating}
          aria-busy={creating || undefined}
          onClick={() => void create()}
        >
          Create and add
        </button>
      </div>
      {isSaved ? (
        <button
          type="button"
          className="btn btn-ghost btn-sm save-ui-unsave"
          onClick={() => {
            onClose(true);
            saved.unsave.mutate(profileId, { onError: failed("Could not remove it") });
          }}
        >
          Remove from saved
        </button>
      ) : null}
    </div>
  );
}
