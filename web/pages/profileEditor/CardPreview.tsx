/**
 * Beside the Details and Review steps: the card the UI will have on Explore, drawn from what is
 * typed now, and what the UI is made of.
 */
import { useEffect, useState } from "react";
import { PublishedProfileCard } from "../../components/listings";
import { sortTagsByVocabulary } from "../../components/tags";
import { cropPictureToJpeg, type PictureCrop } from "../../app/sharing/cropPicture";
import type { ProfileDetails } from "../../app/sharing/profile";
import type { PublishedListing } from "../../app/sharing/profilePublishing";

/** The card picture framed as a card shows it; the picture itself where it cannot be drawn. */
function useFramedPicture(source: string | null, crop: PictureCrop | null): string | null {
  const [framed, setFramed] = useState<{ source: string; url: string } | null>(null);
  useEffect(() => {
    if (source === null) return;
    let live = true;
    let made: string | null = null;
    cropPictureToJpeg(source, crop, 640, 360).then(
      (blob) => {
        made = URL.createObjectURL(blob);
        if (live) setFramed({ source, url: made });
        else URL.revokeObjectURL(made);
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (made !== null) URL.revokeObjectURL(made);
    };
  }, [source, crop]);
  if (source === null) return null;
  return framed?.source === source ? framed.url : source;
}

export type CardPreviewProps = {
  details: ProfileDetails;
  pictures: string[];
  gameVersion: string;
  gameBuild: string | null;
  author: { name: string; avatarUrl: string | null };
  madeOf: { addons: number; settings: number; data: string; flavour: string | null };
};

export function CardPreview({
  details,
  pictures,
  gameVersion,
  gameBuild,
  author,
  madeOf,
}: CardPreviewProps) {
  const cover = useFramedPicture(pictures[0] ?? null, details.coverCrop);
  const listing: PublishedListing = {
    id: "preview",
    authorId: "",
    libraryId: null,
    slug: "",
    visibility: "public",
    name: details.name.trim() || "Untitled UI",
    summary: details.summary.trim(),
    description: details.description,
    tags: sortTagsByVocabulary(details.tags),
    gameVersion,
    authorName: author.name,
    authorAvatarUrl: author.avatarUrl,
    authorBannerUrl: null,
    authorBio: "",
    authorHandle: null,
    authorLinks: {},
    authorFollowerCount: 0,
    coverImageUrl: null,
    thumbImageUrl: cover,
    bannerImageUrl: null,
    gameBuild,
    highlights: details.highlights,
    downloadCount: 0,
    likeCount: 0,
    publishedAt: null,
    currentVersionId: null,
  };
  return (
    <aside className="profile-editor-aside" aria-label="Your UI, live">
      <section className="card profile-editor-aside-card">
        <h2 className="panel-title">Your UI, live</h2>
        <p className="panel-description">Exactly the card people meet on Explore.</p>
        <div className="profile-editor-card-preview">
          <PublishedProfileCard
            listing={listing}
            version={details.version.trim() || null}
            screenshots={pictures}
            onOpen={() => undefined}
          />
        </div>
      </section>
      <section className="card profile-editor-aside-card">
        <h2 className="panel-title">What it is made of</h2>
        <dl className="profile-editor-figures">
          <div>
            <dt>AddOns</dt>
            <dd>{madeOf.addons}</dd>
          </div>
          <div>
            <dt>AddOn settings</dt>
            <dd>{madeOf.settings}</dd>
          </div>
          <div>
            <dt>Settings data</dt>
            <dd>{madeOf.data}</dd>
          </div>
        </dl>
        {madeOf.flavour ? (
          <p className="muted-line">{`Read from World of Warcraft ${madeOf.flavour}`}</p>
        ) : null}
      </section>
    </aside>
  );
}
