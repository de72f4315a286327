import { Upload } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function ExportUiPage() {
  return (
    <PlaceholderPage
      title="Move to another PC"
      icon={Upload}
      description="Pack an installation's interface into one file."
      plans={[
        "Choose the account, realm or character",
        "Choose what travels",
        "Build the package with progress and Stop",
      ]}
    />
  );
}
