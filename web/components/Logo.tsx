/** The product mark: a shield with a rune-like "O", drawn inline so it needs no file. */
export function Logo({ size = 30 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden className="logo">
      <defs>
        <linearGradient id="ondri-logo" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#4f7cff" />
          <stop offset="1" stopColor="#7c4dff" />
        </linearGradient>
      </defs>
      <path
        d="M16 2.5 27.5 7v8.6c0 7-4.9 11.9-11.5 13.9C9.4 27.5 4.5 22.6 4.5 15.6V7Z"
        fill="url(#ondri-logo)"
      />
      <circle cx="16" cy="15.5" r="6" fill="none" stroke="#fff" strokeWidth="2.6" />
      <path d="M16 7.5v3M16 20.5v3" stroke="#fff" strokeWidth="2.2" strokeLinecap="round" />
    </svg>
  );
}
