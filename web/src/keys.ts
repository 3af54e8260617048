import { createKeyStore, maskApiKey } from './lib/keystore';
import { store } from './store';

export const keyStore = createKeyStore();

export async function refreshMaskedKey(): Promise<void> {
  try {
    const key = await keyStore.get();
    store.set({ maskedKey: key ? maskApiKey(key) : null });
  } catch {
    store.set({ maskedKey: null });
  }
}
