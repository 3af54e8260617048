// Loads a path of the page's origin and reports its answer.
onmessage = async ({ data }) => {
  const response = await fetch(data.path);
  const page = {
    type: response.headers.get('Content-Type'),
    policy: response.headers.get('Content-Security-Policy'),
    body: await response.text(),
  };
  postMessage({ id: data.id, page });
};
