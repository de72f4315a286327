/**
 * A published UI's page once its listing is read: the header, what one can do with it, the tabs
 * to read, the report form and the picture viewer. Its state (tab, viewer) is `listingModel`'s
 * reducer; what its buttons do is `listingActions`.
 */
import { useReducer } from "react";
import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../../app/queryKeys";
import { useAuthContext } from "../../app/session";
import { ScreenshotCarousel } from "../../components/ScreenshotCarousel";
import { useInstallationState } from "../../hooks/installations";
import {
  readListingReleases,
  readListingReleasesBySlug,
  type PublishedListing,
} from "../../app/sharing/profilePublishing";
import { useExports } from "../../hooks/useExports";
import { findLocalPackage, useListingInstall, useListingLike } from "../../hooks/useListingInstall";
import { copyListingLink, installListing, toggleLike } from "./listingActions";
import { ListingButtons } from "./ListingButtons";
import { ListingHeader } from "./ListingHeader";
import {
  currentReleaseOf,
  initialListingView,
  installPlanOf,
  listingViewReducer,
  picturesOf,
  viewerPictures,
} from "./listingModel";
import { ListingTabs } from "./ListingTabs";
import { ReportListingForm } from "./ReportListingForm";
import { useListingAddons } from "./useListingAddons";

export function ListingView({ listing }: { listing: PublishedListing }) {
  const auth = useAuthContext();
  const gamePath = useInstallationState().selectedGamePath;
  const exports = useExports(gamePath);
  const [{ tab, viewer }, dispatch] = useReducer(listingViewReducer, initialListingView);
  const releases = useQuery({
    queryKey: queryKeys.publishedProfileVersions(listing.id),
    // A link-only listing's releases are readable through its link name, also when signed out.
    queryFn: () =>
      listing.visibility === "public"
        ? readListingReleases(listing.id)
        : readListingReleasesBySlug(listing.slug),
    retry: false,
  });
  const list = releases.data ?? [];
  const current = currentReleaseOf(list, listing);
  const pictures = picturesOf(current, listing);
  const local = findLocalPackage(exports.exports.data ?? [], listing, current);
  const addons = useListingAddons(current, gamePath);
  const like = useListingLike(listing.id, listing.visibility === "public", listing.name);
  const { install, progress } = useListingInstall();
  const openScreenshot = (index: number) => dispatch({ type: "openScreenshot", index });

  return (
    <>
      <ListingHeader
        listing={listing}
        current={current}
        pictures={pictures}
        onOpenBanner={() => dispatch({ type: "openBanner" })}
        onOpenScreenshot={openScreenshot}
      />
      <ListingButtons
        listing={listing}
        like={{ available: like.available, liked: like.liked, pending: like.toggle.isPending }}
        local={local}
        installing={install.isPending}
        canInstall={gamePath !== null && current !== null}
        hasInstallation={gamePath !== null}
        progress={progress}
        onLike={() => toggleLike(like)}
        onCopy={() => void copyListingLink(listing)}
        onInstall={() =>
          installListing(
            installPlanOf(gamePath, local, listing, current),
            listing,
            current,
            install,
          )
        }
      />
      <ListingTabs
        tab={tab}
        onTab={(next) => dispatch({ type: "tab", tab: next })}
        listing={listing}
        releases={{ loading: releases.isLoading, error: releases.error, list }}
        current={current}
        pictures={pictures}
        addonCount={addons.count}
        addons={addons}
        onOpenScreenshot={openScreenshot}
      />
      <ReportListingForm
        profileId={listing.id}
        profileName={listing.name}
        reporterId={auth.user?.id ?? null}
      />
      {viewer ? (
        <ScreenshotCarousel
          title={listing.name}
          screenshots={viewerPictures(viewer, listing, pictures)}
          initialIndex={viewer.index}
          onClose={() => dispatch({ type: "closeViewer" })}
        />
      ) : null}
    </>
  );
}
