import { Home } from "lucide-react";
import { InstallationsCard } from "../components/InstallationsCard";
import { PlaceholderPage } from "./Placeholder";

export default function HomePage() {
  return (
    <PlaceholderPage
      title="Home"
      icon={Home}
      description="Your installations, your UIs and what is new in the community, at a glance."
      plans={[
        "See how many AddOns, UIs and restore points you have",
        "Drop a .ondri package to import it",
        "Browse the newest shared interfaces",
      ]}
    >
      <InstallationsCard />
    </PlaceholderPage>
  );
}
