import { UserRound } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function AccountPage() {
  return (
    <PlaceholderPage
      title="Account"
      icon={UserRound}
      description="Your Ondri account."
      plans={["Sign in or create an account", "Edit your profile and avatar", "Connect Battle.net"]}
    />
  );
}
