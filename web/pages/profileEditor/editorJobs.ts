/**
 * What the editor's buttons do: save the UI, build a package from it, publish it, update or take
 * down its listing, copy its pictures onto this PC and bring it up to date. Each goes through the
 * library and the listing's hooks and says how it went; the state changes are the model's.
 */
import { extractPackagePictures, fetchPublishedPictures } from "../../app/commands/profilePictures";
import { errorMessage } from "../../app/errors";
import { formatBytes } from "../../app/format/formatters";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import type { ProfileDetails, SavedProfile } from "../../app/sharing/profile";
import {
  editorRecord,
  enabledOnlyFolders,
  exportRecordOf,
  listingUpdate,
  packageSelection,
  publishRequest,
  publishedSentence,
  type EditorStep,
  type Working,
} from "./profileEditorModel";
import { detailsUpdatedSentence, type PublishAction } from "./rules";
import type { SelectionAction } from "./selection";
import { dispatchSelection, type ProfileEditor } from "./useProfileEditor";

/** The steps every job shares: the record as the editor holds it, saving it, the checks. */
function editorBasics(editor: ProfileEditor) {
  const { state, dispatch, src, facts } = editor;
  const { details } = facts;
  const change = (next: ProfileDetails) =>
    dispatch({ type: "edit", for: src.activeId, details: next });
  const patch = (part: Partial<ProfileDetails>) =>
    dispatch({ type: "patch", for: src.activeId, base: details, part });
  const goTo = (step: EditorStep) => dispatch({ type: "go", step });
  const working = (now: Working) => dispatch({ type: "working", working: now });
  const select = (action: SelectionAction) => dispatchSelection(dispatch, action);
  const leave = () => {
    navigationStore.getState().setActiveProfileId(null);
    navigationStore.getState().setCurrentPage("profiles");
  };
  const packageFacts = {
    addonGroups: src.addonGroups,
    selection: state.selection,
    travelling: facts.travelling,
    picturesFrom: src.record !== null ? (facts.picturePackage?.exportPath ?? null) : null,
  };

  /** The library record as the editor holds it; none (and back to Details) without a name. */
  const makeRecord = (version = details.version): SavedProfile | null => {
    if (details.name.trim() === "") {
      dispatch({ type: "needName" });
      return null;
    }
    return editorRecord({
      details,
      version,
      record: src.record,
      gamePath: src.gamePath,
      seeded: facts.seeded,
      selection: state.selection,
    });
  };

  /** Saves the record and makes it the edited UI, keeping what the editor holds for it. */
  const saveRecord = async (profile: SavedProfile) => {
    await src.library.save.mutateAsync(profile);
    if (src.record === null) {
      const to = `${profile.id}|${src.gamePath ?? ""}`;
      dispatch({ type: "saved", from: facts.seedKey, to, id: profile.id });
    }
    navigationStore.getState().setActiveProfileId(profile.id);
  };

  const needsCharacter = () => {
    if (state.selection.character !== null) return false;
    dispatch({ type: "needCharacter" });
    notify.error(
      "One thing is missing",
      "Say which character's setup this UI is. That is what gets packaged.",
    );
    return true;
  };

  /** Publishing problems send the user back to the details with the first of them. */
  const publishBlocked = () => {
    if (facts.problems.length === 0) return false;
    goTo("details");
    notify.error("This UI cannot be published yet", facts.problems[0]);
    return true;
  };
  return {
    editor,
    change,
    patch,
    goTo,
    working,
    select,
    leave,
    packageFacts,
    makeRecord,
    saveRecord,
    needsCharacter,
    publishBlocked,
  };
}
type Basics = ReturnType<typeof editorBasics>;

const exportRecord = (
  profile: SavedProfile,
  built: Parameters<typeof exportRecordOf>[0],
  version: string,
) => ({ id: profile.id, record: exportRecordOf(built, version) });

function saveJobs(b: Basics) {
  const { src, facts } = b.editor;
  const { library, publication } = src;
  const save = async () => {
    const profile = b.makeRecord();
    if (!profile) return;
    b.working("saving");
    try {
      await library.save.mutateAsync(profile);
      notify.success(
        src.record ? "Profile saved" : "Profile created",
        `${profile.name} holds ${facts.selectedGroups.length} AddOns and ${facts.selectedSettingsGroups.length} AddOn settings. Nothing was written into your WoW folder.`,
      );
      b.leave();
    } catch (failure) {
      notify.error(
        "Could not save the profile",
        errorMessage(failure, "Writing the profile failed."),
      );
    } finally {
      b.working(null);
    }
  };

  const saveAsFile = async () => {
    const profile = b.makeRecord();
    if (!profile || b.needsCharacter()) return;
    const gamePath = src.gamePath;
    if (gamePath === null) {
      notify.error(
        "No installation selected",
        "Choose a World of Warcraft installation in Settings first. The package is built from it.",
      );
      return;
    }
    b.working("building");
    try {
      await b.saveRecord(profile);
      const built = await publication.buildFile.mutateAsync({
        profile,
        gamePath,
        selection: packageSelection(profile, b.packageFacts),
      });
      await library.recordExport.mutateAsync(exportRecord(profile, built, profile.version));
      notify.success(
        "Package saved",
        `${built.fileName} — ${formatBytes(built.sizeBytes)}. It is in this installation's export folder, ready to send.`,
      );
    } catch (failure) {
      notify.error("Could not build the package", errorMessage(failure, "The build failed."));
    } finally {
      b.working(null);
    }
  };
  return { save, saveAsFile };
}

function publishJob(b: Basics) {
  const { dispatch, src, facts } = b.editor;
  const { library, publication } = src;
  const { details, listing } = facts;
  return async (version: string) => {
    dispatch({ type: "chooser", open: false });
    const profile = b.makeRecord(version);
    if (!profile) return;
    // A new release's version is the record's only once the release is online: a failed or
    // abandoned publish leaves the version it chose free.
    const kept = listing !== null ? details.version : version;
    b.change({ ...details, version });
    if (b.needsCharacter() || b.publishBlocked()) return;
    const gamePath = src.gamePath;
    if (gamePath === null) {
      notify.error(
        "No installation selected",
        "Choose a World of Warcraft installation on the Dashboard first. The package is built from it.",
      );
      return;
    }
    b.working("publishing");
    let online = false;
    try {
      try {
        await b.saveRecord({ ...profile, version: kept });
      } catch (failure) {
        notify.error(
          "Could not save the profile",
          errorMessage(failure, "Writing the profile failed, so nothing was published."),
        );
        return;
      }
      const { listing: published, built } = await publication.publish.mutateAsync(
        publishRequest(profile, {
          ...b.packageFacts,
          visibility: facts.visibility,
          gameVersion: facts.gameVersion,
          gameBuild: facts.gameBuild,
          gamePath,
          addonCount: facts.selectedGroups.length,
          settingsCount: facts.selectedSettingsGroups.length,
        }),
      );
      online = true;
      // The changelog belonged to this release; the next one starts with an empty one. The
      // record saved before the build is the one to empty (a list read before this publish
      // still holds the version it replaced), and the package is recorded on it afterwards.
      await library.save.mutateAsync({ ...profile, changelog: "" }).catch(() => undefined);
      if (built)
        await library.recordExport
          .mutateAsync(exportRecord(profile, built, version))
          .catch(() => undefined);
      b.patch({ changelog: "" });
      dispatch({ type: "done", done: "published" });
      notify.success("UI published", publishedSentence(profile.name, version, published));
    } catch (failure) {
      notify.error(
        "Could not publish this UI",
        errorMessage(failure, "Publishing failed. Nothing was put online."),
      );
    } finally {
      if (!online) {
        b.patch({ version: kept });
        void publication.readBack().catch(() => null);
      }
      b.working(null);
    }
  };
}

function listingJobs(b: Basics, publish: (version: string) => Promise<void>) {
  const { dispatch, src, facts } = b.editor;
  const { publication } = src;
  const { details, listing } = facts;
  const updateDetails = async () => {
    const profile = b.makeRecord();
    if (!profile || !listing || b.publishBlocked()) return;
    b.working("updating");
    try {
      try {
        await b.saveRecord(profile);
      } catch (failure) {
        notify.error("Could not save this profile", errorMessage(failure, "Saving failed."));
        return;
      }
      await publication.updateListing.mutateAsync(
        listingUpdate(listing, profile, src.record, {
          gameVersion: facts.gameVersion,
          visibility: facts.visibility,
        }),
      );
      dispatch({ type: "done", done: "updated" });
      notify.success(
        "Your changes are online",
        `${detailsUpdatedSentence(listing)} A new package still needs a version update.`,
      );
    } catch (failure) {
      notify.error(
        "Could not update the listing",
        errorMessage(failure, "Writing the listing failed."),
      );
    } finally {
      b.working(null);
    }
  };

  const takeDown = async () => {
    if (!listing) return;
    try {
      await publication.unpublish.mutateAsync(listing);
      dispatch({ type: "takenDown", visibility: facts.visibility });
      notify.success(
        "UI removed",
        `${details.name} is no longer on Explore. Your profile and every package you built are untouched.`,
      );
    } catch (failure) {
      notify.error(
        "Could not remove this UI",
        errorMessage(failure, "Taking the listing down failed. It is still online."),
      );
    }
  };

  // Before a version is chosen the listing is read again: another PC may have published since.
  const chooseAfterReadBack = async (first: boolean) => {
    const fresh = await publication.readBack().catch(() => listing);
    if (first && fresh === null) void publish(details.version);
    else dispatch({ type: "chooser", open: true });
  };
  const onPublishAction = (action: PublishAction) => {
    if (action === "publish") void chooseAfterReadBack(listing === null);
    else if (action === "chooseVersion") void chooseAfterReadBack(false);
    else void updateDetails();
  };
  return { takeDown, onPublishAction };
}

/** Copying the pictures the UI carries elsewhere, and bringing the selection up to date. */
function selectionJobs(b: Basics) {
  const { dispatch, src, facts, pictures } = b.editor;
  const copyCarried = async () => {
    const { gamePath, record } = src;
    if (gamePath === null || record === null) return;
    dispatch({ type: "copying", on: true });
    try {
      const from = facts.picturePackage;
      const files = from
        ? await extractPackagePictures(gamePath, record.id, from.exportPath)
        : await fetchPublishedPictures(gamePath, record.id, pictures.carried.screenshotUrls);
      b.change({ ...facts.details, screenshotPaths: files.slice(0, 6), coverCrop: null });
      notify.success(
        "The pictures are on this PC now",
        "Add to them, remove one, or drag them into a different order — the next release takes whatever is here.",
      );
    } catch (failure) {
      notify.error(
        "Could not fetch the pictures",
        errorMessage(failure, "They could not be copied onto this PC."),
      );
    } finally {
      dispatch({ type: "copying", on: false });
    }
  };
  const bringUpToDate = async () => {
    b.select({ type: "updating", stage: "scanning" });
    await Promise.allSettled([
      src.addonScan.scan(),
      src.wtf.scanAsync(),
      src.enabledRead.refetch(),
    ]);
    b.select({ type: "updating", stage: "settling" });
  };
  const tickOnly = () => {
    const folders = enabledOnlyFolders(src.addonGroups, facts.enabledList, facts.defaultFolders);
    if (folders !== null) b.select({ type: "setAddons", groups: facts.groups, folders });
  };
  return { copyCarried, bringUpToDate, tickOnly };
}

/** Every job of the editor, for the render they were made in. */
export function editorJobs(editor: ProfileEditor) {
  const b = editorBasics(editor);
  const publish = publishJob(b);
  return {
    change: b.change,
    goTo: b.goTo,
    leave: b.leave,
    select: b.select,
    publish,
    ...saveJobs(b),
    ...listingJobs(b, publish),
    ...selectionJobs(b),
  };
}
export type EditorJobs = ReturnType<typeof editorJobs>;
