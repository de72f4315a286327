import { UserRound } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function CreatorProfilePage() {
  return (
    <PlaceholderPage
      title="Creator"
      icon={UserRound}
      description="A creator and everything they have published."
      plans={["See their published UIs", "Follow them", "Read their profile"]}
    />
  );
}
