/**
 * A creator's page: who they are, their figures and their published UIs; on the own page the
 * identity and pictures are edited in place. Its state is `creator/creatorModel`'s reducer.
 */
import { useMemo, useReducer } from "react";
import { useQuery } from "@tanstack/react-query";
import { ArrowLeft, Settings } from "lucide-react";
import { isBackendConfigured } from "../app/backend";
import { errorMessage } from "../app/errors";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert } from "../components/controls";
import { readAuthorListings, type PublishedListing } from "../app/sharing/profilePublishing";
import { useCurrentReleases } from "../hooks/useExploreProfiles";
import { useFollowLists } from "../hooks/useCreatorFollow";
import { CreatorFigures } from "./creator/CreatorFigures";
import { CreatorAbout, CreatorHeader } from "./creator/CreatorHeader";
import { CreatorListings } from "./creator/CreatorListings";
import {
  backLabelFor,
  coverOf,
  creatorFigures,
  creatorIdentityOf,
  creatorPageReducer,
  initialCreatorPage,
  type CreatorIdentity,
  type CreatorPageAction,
  type CreatorPageState,
} from "./creator/creatorModel";
import { EditProfileForm } from "./creator/EditProfileForm";
import { FollowDialog } from "./creator/FollowDialog";
import { usePictureEditing } from "./creator/PictureEditing";
import "./explore/explore.css";
import "./listing/listing.css";
import "./creator/creator.css";

function BackButton({ own }: { own: boolean }) {
  const previous = navigationStore((s) => s.history[s.historyIndex - 1] ?? null);
  if (own)
    return (
      <Button
        label="Account settings"
        icon={Settings}
        variant="ghost"
        onClick={() => navigationStore.getState().setCurrentPage("account")}
      />
    );
  return (
    <Button
      label={backLabelFor(previous)}
      icon={ArrowLeft}
      variant="ghost"
      onClick={() => navigationStore.getState().goBack()}
    />
  );
}

export default function CreatorProfilePage() {
  const auth = useAuthContext();
  const creatorId = navigationStore((s) => s.activeCreatorId);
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
  const [page, dispatch] = useReducer(creatorPageReducer, initialCreatorPage);
  const pictures = usePictureEditing();
  const identity = creatorIdentityOf(own, auth.profile, list[0]);
  usePageTitle(identity?.name ?? "Creator");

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

  return (
    <div className="page-container">
      <div>
        <BackButton own={own} />
      </div>
      {state ?? (
        <Creator
          id={id}
          own={own}
          identity={identity!}
          list={list}
          releaseOf={releaseOf}
          follows={follows}
          page={page}
          dispatch={dispatch}
          pictures={pictures}
        />
      )}
    </div>
  );
}

type CreatorProps = {
  id: string;
  own: boolean;
  identity: CreatorIdentity;
  list: readonly PublishedListing[];
  releaseOf: ReturnType<typeof useCurrentReleases>;
  follows: ReturnType<typeof useFollowLists>;
  page: CreatorPageState;
  dispatch: (action: CreatorPageAction) => void;
  pictures: ReturnType<typeof usePictureEditing>;
};

/** The page of a creator whose identity is known. */
function Creator(props: CreatorProps) {
  const { id, own, identity, list, follows, page, dispatch, pictures } = props;
  const followersReadable = own && isBackendConfigured();
  const figures = creatorFigures({
    list,
    own,
    name: identity.name,
    followers: identity.followers,
    followersRead: follows.followers.data ? follows.followers.data.length : null,
    followingRead: follows.following.data ? follows.following.data.length : null,
    followersReadable,
    followingReadable: isBackendConfigured(),
  });
  return (
    <>
      <CreatorHeader
        creatorId={id}
        identity={identity}
        own={own}
        pictureMenu={pictures.menu}
        cover={coverOf(list)}
        onEdit={() => dispatch({ type: "editing", on: true })}
      />
      {own ? pictures.elements : null}
      {page.editing ? (
        <EditProfileForm
          identity={identity}
          onDone={() => dispatch({ type: "editing", on: false })}
        />
      ) : null}
      <CreatorAbout identity={identity} own={own} />
      <CreatorFigures
        figures={figures}
        onOpen={(kind) => dispatch({ type: "dialog", dialog: kind })}
      />
      {page.dialog ? (
        <FollowDialog
          initial={page.dialog}
          own={own}
          name={identity.name}
          followers={follows.followers}
          following={follows.following}
          followersReadable={followersReadable}
          onClose={() => dispatch({ type: "dialog", dialog: null })}
        />
      ) : null}
      <CreatorListings
        list={list}
        own={own}
        state={page}
        dispatch={dispatch}
        releaseOf={props.releaseOf}
      />
    </>
  );
}
