import { Settings } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function SettingsPage() {
  return (
    <PlaceholderPage
      title="Settings"
      icon={Settings}
      description="How Ondri works on this PC."
      plans={[
        "Detect or add World of Warcraft installations",
        "Choose cloud sync and announcements",
        "Check for updates",
      ]}
    />
  );
}
