/**
 * What the buttons of a published UI's page do: install it (from the package already on this PC,
 * or downloaded), like it, copy its link. Each takes what it acts on and tells the user the
 * outcome; the page's components only call them.
 */
import { shareLinkFor } from "../../app/account/deepLinks";
import { errorMessage } from "../../app/errors";
import { formatBytes } from "../../app/format/formatters";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import type { ListingRelease, PublishedListing } from "../../app/sharing/profilePublishing";
import {
  DOWNLOAD_FAILED,
  pendingImportListingOf,
  type InstallRequest,
  type PackageDownloadResult,
} from "../../hooks/useListingInstall";
import { copiedLinkText, type InstallPlan } from "./listingModel";

/** The import wizard takes over with the package and, when it can record it, the listing. */
export function handOver(path: string, listing: PublishedListing, release: ListingRelease | null) {
  const nav = navigationStore.getState();
  nav.setPendingImportPath(path);
  nav.setPendingImportListing(pendingImportListingOf(listing, release));
  nav.setCurrentPage("importUi");
}

/** The install mutation as the page holds it. */
export type InstallMutation = {
  mutate(
    request: InstallRequest,
    handlers: {
      onSuccess: (result: PackageDownloadResult) => void;
      onError: (failure: unknown) => void;
    },
  ): void;
};

export function installListing(
  plan: InstallPlan,
  listing: PublishedListing,
  current: ListingRelease | null,
  install: InstallMutation,
) {
  if (plan.kind === "noInstallation") {
    notify.error(
      "No installation selected",
      "Choose a World of Warcraft installation in Settings before installing a UI.",
    );
    return;
  }
  if (plan.kind === "local") {
    handOver(plan.entry.exportPath, listing, current);
    notify.success(
      "You already have this package",
      `${plan.entry.fileName} is on this PC, so nothing was downloaded. Review what it will change, then import it — a backup is taken first.`,
    );
    return;
  }
  install.mutate(plan.request, {
    onSuccess: (result) => {
      handOver(result.packagePath, listing, current);
      notify.success(
        "Package downloaded",
        `${result.fileName} (${formatBytes(result.sizeBytes)}) is ready. Review what it will change, then import it — a backup is taken first.`,
      );
    },
    onError: (failure) =>
      notify.error("Could not install this UI", errorMessage(failure, DOWNLOAD_FAILED)),
  });
}

/** The like mutation as the page holds it. */
export type LikeToggle = {
  signedIn: boolean;
  toggle: { mutate(variables: undefined, handlers: { onError: (failure: unknown) => void }): void };
};

export function toggleLike(like: LikeToggle) {
  if (!like.signedIn) {
    notify.error("Sign in to like a UI", "A like belongs to an account, so it needs one.");
    return;
  }
  like.toggle.mutate(undefined, {
    onError: (failure) =>
      notify.error("Could not save your like", errorMessage(failure, "The like failed.")),
  });
}

export async function copyListingLink(listing: PublishedListing) {
  try {
    await navigator.clipboard.writeText(shareLinkFor(listing.slug));
    notify.success("Link copied", copiedLinkText(listing));
  } catch (failure) {
    notify.error("Could not copy the link", errorMessage(failure, "Copying failed."));
  }
}
