/** A published UI's page, read by its link name; `listing/ListingView` shows it once read. */
import { useQuery } from "@tanstack/react-query";
import { ArrowLeft } from "lucide-react";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { errorMessage } from "../app/errors";
import { queryKeys } from "../app/queryKeys";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert } from "../components/controls";
import { PageContainer } from "../components/Page";
import { readListingBySlug } from "../app/sharing/profilePublishing";
import { ListingView } from "./listing/ListingView";
import "./listing/listing.css";

const back = () => navigationStore.getState().setCurrentPage("explore");

function BackButton() {
  return <Button label="Back to Explore" icon={ArrowLeft} variant="ghost" onClick={back} />;
}

export default function ExploreProfilePage() {
  const slug = navigationStore((s) => s.activeExploreSlug);
  const name = slug?.trim() ?? "";
  const listing = useQuery({
    queryKey: queryKeys.publishedProfile(name),
    queryFn: () => readListingBySlug(name),
    enabled: name !== "",
    retry: false,
  });
  usePageTitle(listing.data?.name ?? "Explore");
  let body: React.ReactNode;
  if (name === "") body = <AppStateNotice message="No UI was selected." />;
  else if (listing.error)
    body = <InlineAlert>{errorMessage(listing.error, "Opening this UI failed.")}</InlineAlert>;
  else if (listing.isLoading) body = <AppStateNotice message="Opening this UI..." loading />;
  else if (!listing.data)
    body = (
      <AppStateNotice message="No UI is published at that address. It may have been taken down, or the link may be wrong." />
    );
  else body = <ListingView listing={listing.data} />;
  return (
    <PageContainer>
      <div>
        <BackButton />
      </div>
      {body}
    </PageContainer>
  );
}
