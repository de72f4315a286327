import { Layers } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function ProfilesPage() {
  return (
    <PlaceholderPage
      title="My UIs"
      icon={Layers}
      description="The interfaces you have built, imported or saved."
      plans={[
        "Build a package from an installation",
        "Import a package into a character",
        "Clone one character's UI onto another",
      ]}
    />
  );
}
