/** The own identity's form: name, handle, a few lines about oneself and the links. */
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { errorMessage } from "../../app/errors";
import { notify } from "../../app/notifications";
import { queryKeys } from "../../app/queryKeys";
import { useAuthContext } from "../../app/session";
import { Button } from "../../components/Button";
import {
  creatorFieldsOf,
  isTakenHandle,
  limits,
  linkInputs,
  shownLink,
  storedHandle,
  typeHandle,
  type IdentityForm,
} from "./creatorIdentity";
import type { CreatorIdentity } from "./creatorModel";

export function EditProfileForm({
  identity,
  onDone,
}: {
  identity: CreatorIdentity;
  onDone: () => void;
}) {
  const auth = useAuthContext();
  const client = useQueryClient();
  const profile = auth.profile;
  const [form, setForm] = useState<IdentityForm>(() => ({
    displayName: profile?.display_name ?? "",
    handle: profile?.handle ?? "",
    bio: profile?.bio ?? "",
    links: Object.fromEntries(
      linkInputs.map((input) => [input.field, shownLink(input, profile?.[input.field] ?? null)]),
    ) as IdentityForm["links"],
  }));
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    const { displayName, ...fields } = creatorFieldsOf(
      {
        ...form,
        links: Object.fromEntries(
          linkInputs.map((input) => [input.field, form.links[input.field]]),
        ) as IdentityForm["links"],
      },
      profile?.banner_url ?? identity.bannerUrl,
    );
    try {
      await auth.updateProfile({ displayName, avatarUrl: profile?.avatar_url ?? null, ...fields });
      await Promise.all(
        queryKeys.publishedListings().map((queryKey) => client.invalidateQueries({ queryKey })),
      );
      notify.success(
        "Profile updated",
        "This is what everyone sees, including on the UIs you have published.",
      );
      onDone();
    } catch (failure) {
      notify.error(
        "Could not save your profile",
        isTakenHandle(failure)
          ? `The handle @${storedHandle(form.handle) ?? form.handle} is already taken. Pick another one.`
          : errorMessage(failure, "Saving failed."),
      );
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className="card creator-edit" aria-label="Edit profile">
      <label className="form-field">
        <span className="form-label">Display name</span>
        <input
          value={form.displayName}
          maxLength={limits.displayName}
          placeholder="Your name"
          onChange={(e) => setForm({ ...form, displayName: e.target.value })}
        />
      </label>
      <label className="form-field">
        <span className="form-label">Handle</span>
        <span className="creator-prefixed">
          <span>@</span>
          <input
            aria-label="Handle"
            value={form.handle}
            placeholder="yourname"
            onChange={(e) => setForm({ ...form, handle: typeHandle(e.target.value) })}
          />
        </span>
      </label>
      <label className="form-field">
        <span className="form-label">About you</span>
        <textarea
          value={form.bio}
          maxLength={limits.bio}
          rows={3}
          placeholder="Two lines about what you make."
          onChange={(e) => setForm({ ...form, bio: e.target.value })}
        />
        <span className="form-hint">
          {form.bio.length}/{limits.bio}
        </span>
      </label>
      {linkInputs.map((input) => (
        <label key={input.field} className="form-field">
          <span className="form-label">{input.label}</span>
          <span className="creator-prefixed">
            {input.prefix ? <span>{input.prefix}</span> : null}
            <input
              aria-label={input.label}
              value={form.links[input.field]}
              placeholder={input.placeholder}
              onChange={(e) =>
                setForm({ ...form, links: { ...form.links, [input.field]: e.target.value } })
              }
            />
          </span>
        </label>
      ))}
      <div className="report-actions">
        <Button label="Cancel" variant="ghost" onClick={onDone} />
        <Button label="Save" variant="primary" loading={saving} onClick={() => void save()} />
      </div>
    </section>
  );
}
