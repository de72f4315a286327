/**
 * What a UI must have before it is published, checked on this side before anything is uploaded:
 * the bounds the backend's rows hold as well, and the editor's list of what is still missing.
 */
import { LIMITS } from "../backend/limits";
import { isReleaseVersion } from "./releaseVersions";

export const publishingLimits = {
  nameMax: LIMITS.listing_name,
  summaryMax: LIMITS.listing_summary,
  descriptionMax: LIMITS.ui_description,
  changelogMax: LIMITS.changelog,
  versionMax: LIMITS.release_version,
  tagsMax: LIMITS.tags,
  tagLengthMax: LIMITS.tag,
  screenshotsMax: LIMITS.release_pictures,
  slugMin: LIMITS.link_name_shortest,
  slugMax: LIMITS.link_name_longest,
} as const;

export type PublishingFacts = {
  name: string;
  version: string;
  summary: string;
  description: string;
  changelog: string;
  tags: readonly string[];
  screenshotCount: number;
  hasContent: boolean;
  hasShareCharacter: boolean;
  signedIn: boolean;
};

/** Everything that keeps a UI from being published, in the order the editor lists them. */
export function publishingProblems(facts: PublishingFacts): string[] {
  const limits = publishingLimits;
  const problems: string[] = [];
  const name = facts.name.trim();
  if (name === "") problems.push("Give the UI a name before publishing it.");
  else if (name.length > limits.nameMax)
    problems.push(`The name is ${name.length} characters. Explore shows up to ${limits.nameMax}.`);
  const version = facts.version.trim();
  if (version === "") problems.push("Give the release a version number, for example 1.0.0.");
  else if (!isReleaseVersion(version))
    problems.push(`Write the version as three numbers, like 1.0.0. \u201c${version}\u201d is not.`);
  const summary = facts.summary.trim();
  if (summary.length > limits.summaryMax)
    problems.push(
      `The summary is ${summary.length} characters. A listing card shows up to ${limits.summaryMax}.`,
    );
  if (facts.description.length > limits.descriptionMax)
    problems.push(
      `The description is ${facts.description.length} characters. A listing takes up to ${limits.descriptionMax}.`,
    );
  if (facts.changelog.length > limits.changelogMax)
    problems.push(
      `The changelog is ${facts.changelog.length} characters. A release takes up to ${limits.changelogMax}.`,
    );
  if (facts.tags.length > limits.tagsMax)
    problems.push(
      `You picked ${facts.tags.length} tags. A listing carries up to ${limits.tagsMax}.`,
    );
  if (facts.tags.some((tag) => tag.trim() === "" || tag.length > limits.tagLengthMax))
    problems.push(`Every tag needs text and stays under ${limits.tagLengthMax} characters.`);
  if (facts.screenshotCount > limits.screenshotsMax)
    problems.push(
      `A listing shows up to ${limits.screenshotsMax} pictures. Remove ${facts.screenshotCount - limits.screenshotsMax}.`,
    );
  if (!facts.hasContent)
    problems.push("Pick the AddOns and settings this UI is made of before publishing it.");
  if (!facts.hasShareCharacter)
    problems.push(
      "Say which character's setup this UI is, on the Settings step. That is what gets packaged.",
    );
  if (!facts.signedIn) problems.push("Sign in to publish a UI.");
  return problems;
}
