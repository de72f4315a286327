import { History } from "lucide-react";
import { PlaceholderPage } from "./Placeholder";

export default function HistoryPage() {
  return (
    <PlaceholderPage
      title="History"
      icon={History}
      description="Every import, export and clone this app has run."
      plans={[
        "See what was done, and when",
        "Undo an import from its restore point",
        "Filter by kind",
      ]}
    />
  );
}
