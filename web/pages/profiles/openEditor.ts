import { navigationStore } from "../../app/navigation";

export function openEditor(id: string | null, step: string | null = null) {
  navigationStore.getState().openProfileEditor(id, step);
}
