// A stand-in for the host's signing identity (evidence_identity / evidence_sign / evidence_verify)
// built on node's own Ed25519, with the host's messages. Each instance is one computer's identity.
import { generateKeyPairSync, createHash, createPublicKey, sign, verify } from 'node:crypto';

export const UNAVAILABLE = 'The Talvo Voduz signing identity is unavailable.';

export function fakeEvidence({ signerIdOverride } = {}) {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const publicSpki = publicKey.export({ type: 'spki', format: 'pem' });
  const signerId = signerIdOverride ?? createHash('sha256').update(publicSpki, 'utf8').digest('hex').slice(0, 24);
  const calls = [];
  return {
    signerId,
    publicSpki,
    privateKey,
    calls,
    identity(wanted) {
      calls.push(['identity', wanted]);
      if (wanted && wanted !== signerId) return Promise.reject(UNAVAILABLE);
      return Promise.resolve({ signerId, publicSpki });
    },
    sign(wanted, payload) {
      calls.push(['sign', wanted]);
      if (wanted !== signerId) return Promise.reject(UNAVAILABLE);
      return Promise.resolve(sign(null, Buffer.from(payload, 'utf8'), privateKey).toString('base64'));
    },
    verify(publicKeyText, signature, payload) {
      calls.push(['verify']);
      try {
        const sig = Buffer.from(String(signature), 'base64');
        if (sig.length !== 64) return Promise.resolve(false);
        return Promise.resolve(verify(null, Buffer.from(payload, 'utf8'), createPublicKey(publicKeyText), sig));
      } catch {
        return Promise.resolve(false);
      }
    },
  };
}
