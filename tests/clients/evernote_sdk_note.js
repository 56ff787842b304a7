// Evernote's own JavaScript SDK (evernote 2.0.5) against evernote-standin:
// its OAuth (request token and access token by POST, the parameters in the
// Authorization header), the consent page answered by the stand-in itself
// (--auto-approve), then a note with the file attached through the note
// store the user store names (getUserUrls).
// Usage: node evernote_sdk_note.js HOST:PORT CONSUMER_KEY CONSUMER_SECRET FILE
// Prints the new note as one JSON object.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const https = require('https');
const path = require('path');
const Evernote = require('evernote');

function promised(call) {
  return new Promise((resolve, reject) => {
    call((error, ...results) => (error ? reject(new Error(JSON.stringify(error))) : resolve(results)));
  });
}

// Where the consent page sends the browser: the callback with the verifier.
function consent(address) {
  return new Promise((resolve, reject) => {
    https.get(address, (reply) => {
      reply.resume();
      if (reply.statusCode !== 302 || !reply.headers.location) {
        reject(new Error('the consent page answered ' + reply.statusCode));
      } else {
        resolve(new URL(reply.headers.location));
      }
    }).on('error', reject);
  });
}

async function main() {
  const [host, consumerKey, consumerSecret, file] = process.argv.slice(2);
  const signIn = new Evernote.Client({ consumerKey, consumerSecret, sandbox: false, serviceHost: host });
  const callback = 'https://' + host + '/Home.action?action=oauthCallback';
  const [token, secret] = await promised((done) => signIn.getRequestToken(callback, done));
  const back = await consent(signIn.getAuthorizeUrl(token));
  const verifier = back.searchParams.get('oauth_verifier');
  if (!verifier) {
    throw new Error('no verifier in the callback');
  }
  const [accessToken] = await promised((done) =>
    signIn.getAccessToken(token, secret, verifier, done));

  const body = fs.readFileSync(file);
  const md5 = crypto.createHash('md5').update(body).digest();
  const resource = new Evernote.Types.Resource({
    data: new Evernote.Types.Data({ body, size: body.length, bodyHash: md5 }),
    mime: 'application/pdf',
    attributes: new Evernote.Types.ResourceAttributes({ fileName: path.basename(file) }),
  });
  const note = new Evernote.Types.Note({
    title: path.basename(file),
    content: '<?xml version="1.0" encoding="UTF-8"?>' +
      '<!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd">' +
      '<en-note><en-media type="application/pdf" hash="' + md5.toString('hex') + '"/></en-note>',
    resources: [resource],
  });
  const client = new Evernote.Client({ token: accessToken, sandbox: false, serviceHost: host });
  const created = await client.getNoteStore().createNote(note);
  console.log(JSON.stringify({
    guid: created.guid,
    title: created.title,
    resources: (created.resources || []).map((r) => r.guid),
  }));
}

main().catch((error) => {
  console.error('evernote SDK: ' + (error && error.message ? error.message : error));
  process.exit(1);
});
