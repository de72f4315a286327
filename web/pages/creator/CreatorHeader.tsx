/**
 * The top of a creator's page: banner and picture (with their menus on the own page), name and
 * handle, Edit profile or Follow; below it, what they say of themselves and their links.
 */
import type { ReactNode } from "react";
import { Pencil } from "lucide-react";
import { openUrl } from "../../app/commands";
import { notify } from "../../app/notifications";
import { Button } from "../../components/Button";
import { FollowButton } from "../../components/FollowButton";
import { AuthorPicture } from "../../components/listings";
import { isOpenableLink, linkInputs, type PictureKind } from "./creatorIdentity";
import type { CreatorIdentity } from "./creatorModel";

type Props = {
  creatorId: string;
  identity: CreatorIdentity;
  own: boolean;
  /** The menu that changes a picture, shown on the own page. */
  pictureMenu: (kind: PictureKind) => ReactNode;
  cover: string | null | undefined;
  onEdit: () => void;
};

export function CreatorHeader({ creatorId, identity, own, pictureMenu, cover, onEdit }: Props) {
  return (
    <>
      <div className="creator-banner-area">
        <div className="creator-banner">
          {identity.bannerUrl ? (
            <img src={identity.bannerUrl} alt="" />
          ) : cover ? (
            <img src={cover} alt="" className="creator-banner-blurred" />
          ) : null}
        </div>
        {own ? pictureMenu("banner") : null}
      </div>
      <header className="creator-head">
        <div className="creator-avatar">
          <AuthorPicture name={identity.name} url={identity.avatarUrl} size={88} />
          {own ? pictureMenu("avatar") : null}
        </div>
        <div className="creator-head-text">
          <h1 className="page-title">{identity.name}</h1>
          {identity.handle ? <span className="muted-line">@{identity.handle}</span> : null}
        </div>
        <div className="creator-head-actions">
          {own ? (
            <Button label="Edit profile" icon={Pencil} onClick={onEdit} />
          ) : (
            <FollowButton creatorId={creatorId} size="md" />
          )}
        </div>
      </header>
    </>
  );
}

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

export function CreatorAbout({ identity, own }: { identity: CreatorIdentity; own: boolean }) {
  return (
    <>
      <p className="creator-bio">
        {identity.bio.trim() !== ""
          ? identity.bio
          : own
            ? "No description yet — press Edit profile to write one."
            : null}
      </p>
      {linkInputs.some((input) => identity.links[input.field]) ? (
        <div className="listing-actions">
          {linkInputs.map((input) => {
            const address = identity.links[input.field];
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
    </>
  );
}
