import { describe, expect, it } from "vitest";
import type { AddonIdentity } from "../../app/addons/addonIdentity";
import type { RestorePoint } from "../../hooks/restorePoints";
import { identitiesFor } from "./RestorePointRow";

const recorded = {
  folder: "Details",
  name: "Details! Damage Meter",
  provider: "curseforge",
  projectId: "61284",
  version: "",
  websiteUrl: "https://www.curseforge.com/wow/addons/details",
  iconUrl: "",
};
const cloudRow = { cloud: { addons: [recorded] } } as unknown as RestorePoint;
const here = (more: Partial<AddonIdentity>): AddonIdentity => ({
  directoryName: "Details",
  projectId: null,
  name: null,
  websiteUrl: null,
  iconUrl: null,
  ...more,
});

describe("a cloud copy's AddOn names beside the identities known here", () => {
  it.each([
    ["nothing known here", undefined, "Details! Damage Meter", 61284],
    ["known here without a name", here({}), "Details! Damage Meter", 61284],
    ["known here with a blank name", here({ name: " " }), "Details! Damage Meter", 61284],
    ["named here", here({ name: "Details!", projectId: 1 }), "Details!", 1],
  ])("%s", (_case, known, name, projectId) => {
    const merged = identitiesFor(cloudRow, known ? { details: known } : {});
    expect(merged.details).toMatchObject({ name, projectId });
    expect(merged.details?.websiteUrl).toBe(
      known?.websiteUrl ?? "https://www.curseforge.com/wow/addons/details",
    );
  });
});
