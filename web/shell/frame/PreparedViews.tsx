import { useEffect } from "react";
import { useAddonIdentities } from "../../hooks/useAddonCatalog";
import { useAddonScan } from "../../hooks/useAddonScan";
import { useWtfScan } from "../../hooks/useWtfScan";

/** How long the scans are left unchanged before what the wizards show of them is worked out. */
export const PREPARE_DELAY_MS = 1500;

/**
 * Works out, while the player is elsewhere, what the Move to another PC wizard and the UI editor
 * show of the selected installation's scans: its thousands of settings files grouped and with the
 * paths the package and the library keep. Worked out on a first opening instead, they hold that
 * opening's frame back by tens of milliseconds on a large installation. The work is kept by the
 * scans, so a new scan is worked out again once it has settled; it runs one short step per task,
 * so that a click meanwhile waits for one step at most.
 */
export function PreparedViews({
  gamePath,
  settled,
}: {
  gamePath: string | null;
  settled: boolean;
}) {
  const { addons, hasCachedScan } = useAddonScan(gamePath);
  const { metadata } = useWtfScan(gamePath);
  const { identities } = useAddonIdentities(gamePath);
  useEffect(() => {
    if (!settled || gamePath === null || !hasCachedScan || metadata === null) return;
    let live = true;
    let timer: number | undefined;
    const run = (steps: (() => void)[]) => {
      const step = steps.shift();
      if (!live || step === undefined) return;
      step();
      timer = window.setTimeout(() => run(steps), 0);
    };
    timer = window.setTimeout(() => {
      void Promise.all([
        import("../../pages/export/exportModel"),
        import("../../pages/profileEditor/profileEditorModel"),
      ]).then(
        ([exportModel, editorModel]) =>
          run([
            ...exportModel.exportViewSteps(addons, metadata, gamePath),
            ...editorModel.editorViewSteps(addons, identities, metadata, gamePath),
          ]),
        // The pages load their code again when opened, and show what went wrong then.
        () => undefined,
      );
    }, PREPARE_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [settled, gamePath, hasCachedScan, addons, metadata, identities]);
  return null;
}
