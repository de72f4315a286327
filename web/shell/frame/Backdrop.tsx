import { useEffect, useRef } from "react";

type Glow = {
  /** The ellipse's centre: a share of the width, and pixels from the top. */
  x: number;
  y: number;
  /** Its radii in pixels; the colour fades out at 70 % of them. */
  rx: number;
  ry: number;
  rgb: string;
  alpha: number;
};

/** The two glows behind the top of every page, and the faint light falling from the top edge. */
const GLOWS: Glow[] = [
  { x: 0.18, y: -96, rx: 960, ry: 352, rgb: "79, 124, 255", alpha: 0.16 },
  { x: 0.92, y: -64, rx: 640, ry: 288, rgb: "124, 77, 255", alpha: 0.13 },
];
const TOP_LIGHT = 0.02;

function draw(canvas: HTMLCanvasElement): void {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (width === 0 || height === 0) return;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext("2d");
  if (!context) return;
  context.scale(ratio, ratio);
  for (const glow of GLOWS) {
    context.save();
    context.translate(glow.x * width, glow.y);
    context.scale(glow.rx, glow.ry);
    const gradient = context.createRadialGradient(0, 0, 0, 0, 0, 1);
    gradient.addColorStop(0, `rgba(${glow.rgb}, ${glow.alpha})`);
    gradient.addColorStop(0.7, `rgba(${glow.rgb}, 0)`);
    context.fillStyle = gradient;
    // The whole canvas, in the ellipse's own units.
    context.fillRect(
      (-glow.x * width) / glow.rx,
      -glow.y / glow.ry,
      width / glow.rx,
      height / glow.ry,
    );
    context.restore();
  }
  const light = context.createLinearGradient(0, 0, 0, height);
  light.addColorStop(0, `rgba(255, 255, 255, ${TOP_LIGHT})`);
  light.addColorStop(1, "rgba(255, 255, 255, 0)");
  context.fillStyle = light;
  context.fillRect(0, 0, width, height);
}

/**
 * The light behind the top of the pages, drawn once per size into a canvas. As CSS gradients the
 * web view drew it anew in every frame that changed anything above it (each page switch, each
 * scrolled frame), which took it longer than the page itself.
 */
export function Backdrop() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    draw(element);
    if (typeof ResizeObserver === "undefined") return;
    let drawn = { width: element.clientWidth, height: element.clientHeight };
    const observer = new ResizeObserver(() => {
      const size = { width: element.clientWidth, height: element.clientHeight };
      if (size.width === drawn.width && size.height === drawn.height) return;
      drawn = size;
      draw(element);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return <canvas ref={canvas} className="backdrop" aria-hidden />;
}
