import { WizardPanel } from "../../components/wizard/Wizard";

const ITEMS = [
  [
    "Your AddOn settings travel",
    "Every AddOn that saved something for the first character gets the same settings on the second.",
  ],
  [
    "So do bindings and layout",
    "Keybindings, macros, action bars and chat windows — the parts of the interface WoW keeps per character.",
  ],
  [
    "A backup is taken first",
    "Always, before a single file is written. You can put the old settings back from the Backups screen.",
  ],
];

/** What a clone does, shown on the first step until two characters are picked. */
export function CloneExplainer() {
  return (
    <WizardPanel
      title="What this will do"
      description="Once both characters are picked you see the exact number of files, and how many of them would be overwritten, before anything happens."
    >
      <ol className="explainer">
        {ITEMS.map(([title, text], index) => (
          <li key={title}>
            <span className="explainer-number">{index + 1}</span>
            <span>
              <strong>{title}</strong>
              <span className="explainer-text">{text}</span>
            </span>
          </li>
        ))}
      </ol>
      <p className="muted-line">
        No package is built and nothing is downloaded — the AddOns are already installed on this
        machine, so only the settings are copied. One import, clone or restore changes an
        installation at a time; another started meanwhile is refused.
      </p>
    </WizardPanel>
  );
}
