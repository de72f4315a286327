import { Compass } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function ExplorePage() {
  return (
    <PlaceholderPage
      title="Explore"
      icon={Compass}
      description="Interfaces shared by other players."
      plans={[
        "Search by name, tag, class and game version",
        "Like, save and follow creators",
        "Install a shared UI in a few steps",
      ]}
    />
  );
}
