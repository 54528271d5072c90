// The conversion core's module (dovurur.js, written by the build beside the
// page): what the worker calls of it.
export interface DovururModule {
  HEAPU8: Uint8Array;
  stopped?: boolean;
  noMemory?: boolean;
  texts: { readFailed: string; noMemory: string };
  ccall(name: string, returns: string | null, types: string[], args: unknown[]): any;
  UTF8ToString(at: number): string;
  [exported: `_dovurur_${string}`]: (...args: any[]) => any;
}
export default function createDovurur(options: Record<string, unknown>): Promise<DovururModule>;
