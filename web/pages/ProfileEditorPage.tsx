import { PenLine } from "lucide-react";
import { navigationStore } from "../app/navigation";
import { PlaceholderPage } from "./Placeholder";

export default function ProfileEditorPage() {
  const existing = navigationStore((s) => s.activeProfileId) !== null;
  return (
    <PlaceholderPage
      title={existing ? "Edit UI" : "New UI"}
      icon={PenLine}
      description="Name, describe and publish one of your UIs."
      plans={[
        "Pick what the UI carries",
        "Add screenshots and tags",
        "Publish it to the community",
      ]}
    />
  );
}
