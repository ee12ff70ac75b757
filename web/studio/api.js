// The studio's server, the only host the page talks to: every URL starts
// with the token's path, /TOKEN/api/...
function token() {
  const meta = document.querySelector('meta[name="marquee-token"]');
  const value = meta ? meta.content : '';
  // Served by the studio the placeholder holds the token; otherwise the
  // page's own path carries it.
  if (/^[0-9a-f]{32}$/.test(value)) return value;
  const m = /^\/([0-9a-f]{32})\//.exec(location.pathname);
  return m ? m[1] : '';
}

const base = '/' + token() + '/api/';

export function apiUrl(path, params) {
  const query = params ? '?' + new URLSearchParams(params).toString() : '';
  return base + path + query;
}

async function json(response) {
  try {
    return await response.json();
  } catch (e) {
    return {};
  }
}

export async function getFolder() {
  const r = await fetch(apiUrl('folder'), { cache: 'no-store' });
  if (!r.ok) throw new Error(`the studio server answered ${r.status} for the folder`);
  return r.json();
}

// A file's bytes and version.
export async function getFile(name) {
  const r = await fetch(apiUrl('file', { name }), { cache: 'no-store' });
  if (!r.ok) throw new Error(`the studio answered ${r.status} for ${name}`);
  const version = r.headers.get('X-Version') || (r.headers.get('ETag') || '').replace(/^"|"$/g, '');
  return { bytes: new Uint8Array(await r.arrayBuffer()), version };
}

// {status, body}: 200 with the new version and diagnostics, 409 with the
// version on disk, anything else an error the page shows.
export async function putFile(name, version, body) {
  const r = await fetch(apiUrl('file', { name, version: version || 'new' }), { method: 'PUT', body });
  return { status: r.status, body: await json(r) };
}

export async function putPicture(version, body, type) {
  const r = await fetch(apiUrl('picture', { version: version || 'new' }),
    { method: 'PUT', body, headers: type ? { 'Content-Type': type } : {} });
  return { status: r.status, body: await json(r) };
}

// The last good build's presentation and its generation; null before one.
export async function getPresentation() {
  const r = await fetch(apiUrl('presentation'), { cache: 'no-store' });
  if (r.status === 404) return null;
  if (!r.ok) throw new Error(`could not fetch the presentation (${r.status})`);
  return { bytes: new Uint8Array(await r.arrayBuffer()), generation: Number(r.headers.get('X-Generation')) };
}

export async function postExport(kind, replace) {
  const r = await fetch(apiUrl('export'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(replace ? { kind, replace: true } : { kind }),
  });
  return { status: r.status, body: await json(r) };
}

export function events(handlers) {
  const source = new EventSource(apiUrl('events'));
  for (const [name, fn] of Object.entries(handlers)) {
    if (name === 'error' || name === 'open') {
      source.addEventListener(name, fn);
      continue;
    }
    source.addEventListener(name, (e) => {
      let data;
      try {
        data = JSON.parse(e.data);
      } catch (err) {
        return;
      }
      fn(data);
    });
  }
  return source;
}
