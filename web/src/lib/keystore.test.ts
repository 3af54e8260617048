import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { createKeyStore, maskApiKey } from './keystore';

describe('key store', () => {
  it('keeps the key encrypted and gives it back', async () => {
    const idb = new IDBFactory();
    const store = createKeyStore(idb);
    expect(await store.get()).toBeNull();
    await store.set('sk-test-0123456789');
    expect(await store.get()).toBe('sk-test-0123456789');

    // What lies in the database is neither the key nor an exportable wrapping key.
    const db = await new Promise<IDBDatabase>((resolve) => {
      const req = idb.open('quillaro-secrets', 1);
      req.onsuccess = () => resolve(req.result);
    });
    const read = (k: string) =>
      new Promise<any>((resolve) => {
        const r = db.transaction('secrets').objectStore('secrets').get(k);
        r.onsuccess = () => resolve(r.result);
      });
    const sealed = await read('api-key');
    expect(new TextDecoder().decode(sealed.data)).not.toContain('0123456789');
    const wrap: CryptoKey = await read('wrap-key');
    expect(wrap.extractable).toBe(false);
    await expect(crypto.subtle.exportKey('raw', wrap)).rejects.toThrow();
  });

  it('replaces and clears the key; a second store on the same database reads it', async () => {
    const idb = new IDBFactory();
    await createKeyStore(idb).set('first');
    const second = createKeyStore(idb);
    await second.set('second-key-value');
    expect(await createKeyStore(idb).get()).toBe('second-key-value');
    await second.clear();
    expect(await createKeyStore(idb).get()).toBeNull();
  });

  it.each([
    ['a long key shows only its ends', 'sk-abcdefghijklmnop', 'sk-…mnop'],
    ['a short key shows nothing of itself', 'abc12', '•••••'],
  ])('%s', (_name, key, shown) => {
    expect(maskApiKey(key)).toBe(shown);
  });
});
