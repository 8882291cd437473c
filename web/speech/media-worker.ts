// The worker that transcribes media: the speech library and the model run here, off the page's
// thread (see media-worker-host.ts for what it answers).

import { serveMediaRequests, type MediaWorkerScope } from "./media-worker-host";

serveMediaRequests(globalThis as unknown as MediaWorkerScope);
