import { UserCheck, UserPlus } from "lucide-react";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import { useAuthContext } from "../app/session";
import { useCreatorFollow } from "../hooks/useCreatorFollow";
import { Button } from "./Button";

/** "Follow" / "Following" for a creator; "You" on the user's own rows. */
export function FollowButton({
  creatorId,
  size = "sm",
}: {
  creatorId: string;
  size?: "sm" | "md";
}) {
  const auth = useAuthContext();
  const follow = useCreatorFollow(creatorId);
  if (auth.user?.id === creatorId) return <span className="muted-line">You</span>;
  const onClick = () => {
    if (!follow.signedIn) {
      notify.error("Sign in to follow", "Following belongs to an account, so it needs one.");
      return;
    }
    follow.toggle.mutate(undefined, {
      onError: (failure) =>
        notify.error("Could not save that", errorMessage(failure, "Following failed.")),
    });
  };
  return (
    <Button
      label={follow.following ? "Following" : "Follow"}
      icon={follow.following ? UserCheck : UserPlus}
      variant={follow.following ? "secondary" : "primary"}
      size={size}
      loading={follow.toggle.isPending}
      onClick={onClick}
    />
  );
}
