import { Download } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function ImportUiPage() {
  return (
    <PlaceholderPage
      title="Import UI"
      icon={Download}
      description="Bring a package into an installation, with a restore point first."
      plans={[
        "Check the package and what it changes",
        "Map its profiles onto your characters",
        "Undo the import at any time",
      ]}
    />
  );
}
