/**
 * What every row of My UIs and Files ends with: a "…" menu whose last action is Delete, and the
 * question Delete asks under the row's text before anything goes.
 */
import { ActionMenu, type MenuAction } from "../../components/ActionMenu";
import { ConfirmRow } from "../../components/controls";

export function DeleteQuestion({
  asking,
  question,
  busy,
  onConfirm,
  onCancel,
}: {
  asking: boolean;
  question: string;
  busy: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  if (!asking) return null;
  return (
    <ConfirmRow
      question={question}
      confirmLabel="Delete"
      tone="danger"
      busy={busy}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}

export function RowMenu({
  label,
  actions,
  onDelete,
}: {
  label: string;
  /** The row's own actions, before Delete; a falsy one is left out. */
  actions: readonly (MenuAction | null | false)[];
  onDelete: () => void;
}) {
  return (
    <div className="my-ui-actions">
      <ActionMenu label={label} actions={[...actions, { label: "Delete", onSelect: onDelete }]} />
    </div>
  );
}
