/**
 * Removes, once an account is signed in, the packages of its releases that never went online and
 * could not be removed then (the sign-in had ended mid-publish). Part of the frame: it runs
 * whatever page is open.
 */
import { useEffect } from "react";
import { freshAccessToken, isBackendConfigured } from "../backend";
import { deleteUploadedObject } from "../commands/packageTransfers";
import { useAuthContext } from "../session";
import { cleanStrayUploads, strayUploadsOf } from "./strayUploads";

export function StrayUploadCleaner() {
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  useEffect(() => {
    if (userId === null || !isBackendConfigured() || strayUploadsOf(userId).length === 0) return;
    void (async () => {
      const token = await freshAccessToken();
      if (token === "") return;
      await cleanStrayUploads(userId, (upload) =>
        deleteUploadedObject(upload.objectPath, token, upload.target),
      );
    })();
  }, [userId]);
  return null;
}
