import { PenLine } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function ProfileEditorPage() {
  return (
    <PlaceholderPage
      title="Edit UI"
      icon={PenLine}
      description="Name, describe and publish one of your UIs."
      plans={["Pick what the UI carries", "Add screenshots and tags", "Publish it to the community"]}
    />
  );
}
