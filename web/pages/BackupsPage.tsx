import { Archive } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function BackupsPage() {
  return (
    <PlaceholderPage
      title="Backups"
      icon={Archive}
      description="Restore points of the selected installation."
      plans={[
        "Back up the whole installation or one character",
        "Restore or delete a backup",
        "Keep restore points in your account",
      ]}
    />
  );
}
