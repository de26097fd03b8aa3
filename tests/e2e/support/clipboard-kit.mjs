// The X clipboard as the application serves it, read with xclip inside the test session.
import { spawn } from 'node:child_process';

// One flavour of the clipboard's content ('' when it has none).
export function xclipOut(type) {
  return new Promise((resolve) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-o', '-t', type], { stdio: ['ignore', 'pipe', 'ignore'], env: process.env });
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => { out += d; });
    child.on('close', () => resolve(out));
  });
}
