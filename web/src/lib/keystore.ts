// The API key is kept only here: encrypted with AES-GCM under a key that WebCrypto
// created as non-extractable and that IndexedDB keeps as a CryptoKey object, so the
// raw key material never exists in page memory or on disk in readable form.

const DB_NAME = 'quillaro-secrets';
const STORE = 'secrets';
const WRAP_KEY = 'wrap-key';
const API_KEY = 'api-key';

interface Sealed {
  iv: Uint8Array<ArrayBuffer>;
  data: ArrayBuffer;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openDb(idb: IDBFactory): Promise<IDBDatabase> {
  const req = idb.open(DB_NAME, 1);
  req.onupgradeneeded = () => req.result.createObjectStore(STORE);
  return request(req);
}

async function tx<T>(db: IDBDatabase, mode: IDBTransactionMode, run: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const t = db.transaction(STORE, mode);
  const result = await request(run(t.objectStore(STORE)));
  await new Promise<void>((resolve, reject) => {
    t.oncomplete = () => resolve();
    t.onerror = () => reject(t.error);
    t.onabort = () => reject(t.error);
  });
  return result;
}

export interface KeyStore {
  get(): Promise<string | null>;
  set(apiKey: string): Promise<void>;
  clear(): Promise<void>;
}

export function createKeyStore(idb: IDBFactory = indexedDB, subtle: SubtleCrypto = crypto.subtle): KeyStore {
  let dbPromise: Promise<IDBDatabase> | null = null;
  const db = () => (dbPromise ??= openDb(idb));

  async function wrapKey(create: boolean): Promise<CryptoKey | null> {
    const existing = await tx(await db(), 'readonly', (s) => s.get(WRAP_KEY) as IDBRequest<CryptoKey | undefined>);
    if (existing) return existing;
    if (!create) return null;
    const key = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await tx(await db(), 'readwrite', (s) => s.put(key, WRAP_KEY));
    return key;
  }

  return {
    async get() {
      const sealed = await tx(await db(), 'readonly', (s) => s.get(API_KEY) as IDBRequest<Sealed | undefined>);
      const key = sealed ? await wrapKey(false) : null;
      if (!sealed || !key) return null;
      try {
        const plain = await subtle.decrypt({ name: 'AES-GCM', iv: sealed.iv }, key, sealed.data);
        return new TextDecoder().decode(plain);
      } catch {
        // A record that no longer opens (its key was lost) counts as no key at all.
        return null;
      }
    },
    async set(apiKey: string) {
      const key = (await wrapKey(true))!;
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const data = await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(apiKey));
      await tx(await db(), 'readwrite', (s) => s.put({ iv, data } satisfies Sealed, API_KEY));
    },
    async clear() {
      await tx(await db(), 'readwrite', (s) => s.delete(API_KEY));
    },
  };
}

/** How a stored key is shown: never in full, only its start and its last four characters. */
export function maskApiKey(apiKey: string): string {
  if (apiKey.length <= 8) return '•'.repeat(Math.max(apiKey.length, 4));
  return `${apiKey.slice(0, 3)}…${apiKey.slice(-4)}`;
}
