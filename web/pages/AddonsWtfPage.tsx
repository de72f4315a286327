import { Puzzle } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function AddonsWtfPage() {
  return (
    <PlaceholderPage
      title="AddOns & Settings"
      icon={Puzzle}
      description="Everything installed in the selected World of Warcraft folder."
      plans={[
        "List installed AddOns and identify them",
        "Browse accounts, realms and characters",
        "Switch AddOns on or off per character",
      ]}
    />
  );
}
