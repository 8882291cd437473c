// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { downloadTextFile } from "./download";

describe("downloadTextFile", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("offers the text as a UTF-8 file under its name and releases the address a second later", async () => {
    vi.useFakeTimers();
    const blobs: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((b) => {
      blobs.push(b as Blob);
      return "blob:subs-1";
    });
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const clicked: { name: string; href: string; attached: boolean }[] = [];
    document.addEventListener("click", (e) => {
      const a = e.target as HTMLAnchorElement;
      clicked.push({ name: a.download, href: a.href, attached: a.isConnected });
      e.preventDefault();
    });

    downloadTextFile("talk.fr.srt", "1\nÉté\n");

    expect(clicked).toEqual([{ name: "talk.fr.srt", href: "blob:subs-1", attached: true }]);
    expect(document.querySelector("a")).toBeNull();
    expect(blobs[0]!.type).toBe("text/plain;charset=utf-8");
    expect(await blobs[0]!.text()).toBe("1\nÉté\n");
    vi.advanceTimersByTime(999);
    expect(revoked).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoked).toHaveBeenCalledWith("blob:subs-1");
  });
});
