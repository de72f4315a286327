import { Compass } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function ExploreProfilePage() {
  return (
    <PlaceholderPage
      title="Explore"
      icon={Compass}
      description="One shared interface with its releases."
      plans={[
        "Read the description and screenshots",
        "See the AddOns it needs",
        "Install it onto a character",
      ]}
    />
  );
}
