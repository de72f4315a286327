import { Copy } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function CloneUiPage() {
  return (
    <PlaceholderPage
      title="Clone UI"
      icon={Copy}
      description="Copy one character's interface onto another."
      plans={[
        "Pick the source and the target character",
        "Choose the settings that travel",
        "Keep a restore point of the target",
      ]}
    />
  );
}
